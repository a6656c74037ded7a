// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Probes that let the kernel confirm what a descriptor is and whether it still works.
namespace testsupport {

// A pipe whose ends close with it, unless released.
class Pipe {
public:
    Pipe() {
        if (pipe2(mFds, O_CLOEXEC) != 0) mFds[0] = mFds[1] = -1;
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int readFd() const { return mFds[0]; }
    int writeFd() const { return mFds[1]; }
    int releaseRead() { return release(0); }
    int releaseWrite() { return release(1); }
    void closeRead() { closeEnd(0); }
    void closeWrite() { closeEnd(1); }

private:
    int release(int end) {
        const int fd = mFds[end];
        mFds[end] = -1;
        return fd;
    }
    void closeEnd(int end) {
        if (mFds[end] >= 0) close(mFds[end]);
        mFds[end] = -1;
    }

    int mFds[2];
};

// Whether the two descriptors name the same open file, as fstat tells.
inline bool sameFile(int a, int b) {
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

inline bool isOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

inline bool isCloseOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

// Writes a message through writeFd and answers whether readFd receives exactly it.
inline bool passesThrough(int writeFd, int readFd, const std::string& message = "ping") {
    if (write(writeFd, message.data(), message.size()) != static_cast<ssize_t>(message.size())) {
        return false;
    }
    std::string received(message.size(), '\0');
    return read(readFd, received.data(), received.size()) == static_cast<ssize_t>(message.size()) &&
           received == message;
}

// Whether the read end reports end of file (every write end is closed); never blocks.
inline bool seesEndOfFile(int readFd) {
    struct pollfd ready = {readFd, POLLIN, 0};
    if (poll(&ready, 1, 0) != 1) return false;
    char byte;
    return read(readFd, &byte, 1) == 0;
}

// Whether writing fails with EPIPE: every read end is closed.
inline bool seesBrokenPipe(int writeFd) {
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    const bool broken = write(writeFd, "x", 1) == -1 && errno == EPIPE;
    sigaction(SIGPIPE, &previous, nullptr);
    return broken;
}

}  // namespace testsupport
