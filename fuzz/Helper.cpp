// SPDX-License-Identifier: Apache-2.0
#include "Helper.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace zorva_fuzz {

using android::hardware::details::UniqueFd;

// Runs a function in a forked child and talks to it over a socket pair. startHelper leaves the
// parent one end, owned by control, and hands the other to serve. sendWithFd and receiveWithFd
// carry one byte per message, with a descriptor beside it if wanted. awaitAnswer limits the wait
// for the child, and on a timeout has describeProcess print what its threads are doing before it
// aborts.
pid_t startHelper(void (*serve)(int control, void* context), void* context, UniqueFd* control) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) abort();
    const pid_t pid = fork();
    if (pid < 0) abort();
    if (pid == 0) {
        // A helper never outlives the fuzzer, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ends[0]);
        serve(ends[1], context);
        // _exit skips the exit handlers and static destructors the child inherited from the
        // fuzzer.
        _exit(0);
    }
    close(ends[1]);
    control->reset(ends[0]);
    return pid;
}

bool sendWithFd(int socket, char byte, int fd) {
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    iovec iov{&byte, 1};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // A negative fd sends the byte alone, with no control data.
    if (fd >= 0) {
        msg.msg_control = space;
        msg.msg_controllen = sizeof(space);
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &fd, sizeof(int));
    }
    // MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE.
    return sendmsg(socket, &msg, MSG_NOSIGNAL) >= 0;
}

ssize_t receiveWithFd(int socket, char* byte, UniqueFd* fd, int flags) {
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))];
    iovec iov{byte, 1};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = space;
    msg.msg_controllen = sizeof(space);
    const ssize_t n = recvmsg(socket, &msg, flags | MSG_CMSG_CLOEXEC);
    // Control data is looked at only when a byte came; otherwise, or when no descriptor came with
    // it, fd keeps what it held.
    const cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&msg) : nullptr;
    if (c != nullptr && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
        int received;
        memcpy(&received, CMSG_DATA(c), sizeof(int));
        fd->reset(received);
    }
    return n;
}

void awaitAnswer(pid_t pid, int control, int ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    pollfd ready{control, POLLIN, 0};
    for (;;) {
        // Rounding up keeps a last 0.4 ms from becoming a poll of 0 ms, and the max keeps a passed
        // deadline from going negative, which poll would take as no limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        const int got = poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        // A hangup also makes poll return 1, so the caller learns only from its read whether an
        // answer came.
        if (got == 1) return;
        // libFuzzer's timer signal interrupts the wait; only the time decides.
        if (got < 0 && errno == EINTR && Clock::now() < until) continue;
        describeProcess(pid);
        abort();
    }
}

void describeProcess(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) {
        fprintf(stderr, "process %d: gone\n", pid);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // Cleared for each thread, so one whose file cannot be read does not show the previous
        // thread's line.
        char line[256] = {};
        FILE* file = fopen((tasks + "/" + entry->d_name + "/syscall").c_str(), "r");
        if (file != nullptr) {
            fgets(line, sizeof(line), file);
            fclose(file);
        }
        fprintf(stderr, "process %d, thread %s: in system call %s", pid, entry->d_name, line);
        // A thread busy outside the kernel shows where it is as a sanitizer report of a fault.
        if (strncmp(line, "running", 7) == 0) {
            syscall(SYS_tgkill, pid, atoi(entry->d_name), SIGSEGV);
            // Leaves the signalled thread time to print its report before the caller aborts.
            usleep(2000000);
        }
    }
    closedir(dir);
}

}  // namespace zorva_fuzz
