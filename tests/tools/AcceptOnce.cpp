// SPDX-License-Identifier: Apache-2.0
// accept_once: a socket-activated server in miniature. It checks that LISTEN_PID names this
// process, that LISTEN_FDS is 1, that descriptor 3 is a listening socket and that no descriptor
// past 3 was left open for it; then it accepts one connection and writes "accepted by PID\n"
// through it. Exit 0, or 1 with the failed check on stderr.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

int failed(const char* what) {
    fprintf(stderr, "accept_once: %s\n", what);
    return 1;
}

// The highest open descriptor, not counting the one reading the folder takes.
int highestOpenFd() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int highest = -1;
    while (const dirent* entry = readdir(dir)) {
        const int fd = atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != dirfd(dir) && fd > highest) highest = fd;
    }
    closedir(dir);
    return highest;
}

}  // namespace

int main() {
    const char* pid = getenv("LISTEN_PID");
    const char* fds = getenv("LISTEN_FDS");
    if (pid == nullptr || std::to_string(getpid()) != pid) return failed("LISTEN_PID is not mine");
    if (fds == nullptr || strcmp(fds, "1") != 0) return failed("LISTEN_FDS is not 1");
    if (highestOpenFd() != 3) return failed("descriptors other than 0-3 are open");
    int listening = 0;
    socklen_t length = sizeof(listening);
    if (getsockopt(3, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening != 1) {
        return failed("descriptor 3 is not a listening socket");
    }
    const int connection = accept(3, nullptr, nullptr);
    if (connection < 0) return failed("accept failed");
    const std::string reply = "accepted by " + std::to_string(getpid()) + "\n";
    if (write(connection, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) {
        return failed("write failed");
    }
    close(connection);
    return 0;
}
