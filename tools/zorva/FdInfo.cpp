// SPDX-License-Identifier: Apache-2.0
#include "FdInfo.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Printable.h"

namespace zorva_cli {

namespace {

// Describes one descriptor as a line of text for listings and error messages. describeFd reads the
// status flags first, which also shows whether the number is open at all, then joins the link
// target from /proc, the access mode and, for a socket, its family, type and listening state.
// Lookups that fail become a short text or a fallback value instead of ending the command.
std::string target(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[PATH_MAX];
    // readlink adds no terminating NUL, so the string must be built from the returned length.
    const ssize_t n = readlink(link.c_str(), buffer, sizeof(buffer));
    if (n < 0) return std::string("(unknown: ") + strerror(errno) + ")";
    return printable(std::string(buffer, n));
}

std::string accessMode(int flags) {
    std::string mode;
    // The access mode is a small number inside the flags, not a set of bits: O_RDONLY is 0, so it
    // can only be recognised by masking and comparing.
    switch (flags & O_ACCMODE) {
        case O_RDONLY:
            mode = "read-only";
            break;
        case O_WRONLY:
            mode = "write-only";
            break;
        default:
            mode = "read-write";
            break;
    }
    if (flags & O_APPEND) mode += ", append";
    if (flags & O_NONBLOCK) mode += ", non-blocking";
    return mode;
}

int socketOption(int fd, int option) {
    // The -1 given on failure matches no case in socketKind, so an unreadable domain shows as
    // "other" and an unreadable type is left out.
    int value = -1;
    socklen_t length = sizeof(value);
    if (getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0) return -1;
    return value;
}

std::string socketKind(int fd) {
    std::string kind;
    switch (socketOption(fd, SO_DOMAIN)) {
        case AF_UNIX:
            kind = "unix";
            break;
        case AF_INET:
            kind = "inet";
            break;
        case AF_INET6:
            kind = "inet6";
            break;
        default:
            kind = "other";
            break;
    }
    switch (socketOption(fd, SO_TYPE)) {
        case SOCK_STREAM:
            kind += " stream";
            break;
        case SOCK_DGRAM:
            kind += " datagram";
            break;
        case SOCK_SEQPACKET:
            kind += " seqpacket";
            break;
        default:
            break;
    }
    if (socketOption(fd, SO_ACCEPTCONN) == 1) kind += ", listening";
    return kind;
}

}  // namespace

std::string describeFd(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return std::string("(not open: ") + strerror(errno) + ")";
    std::string text = target(fd) + " (" + accessMode(flags);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) text += ", " + socketKind(fd);
    return text + ")";
}

}  // namespace zorva_cli
