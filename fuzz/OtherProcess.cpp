// SPDX-License-Identifier: Apache-2.0
#include "OtherProcess.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "FuzzRuntime.h"
#include "Peers.h"

namespace zorva_fuzz {

using android::hardware::details::UniqueFd;

namespace {

constexpr int kAnswerMs = 60000;

// The other process: one endpoint name a request, one connection (or none) an answer.
[[noreturn]] void serve(int control) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) {
        char name[256];
        ssize_t n = recv(control, name, sizeof(name) - 1, 0);
        if (n <= 0) _exit(0);
        name[n] = '\0';
        UniqueFd connection = connectEndpoint(name);
        int fd = connection.get();
        alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
        char byte = connection.ok() ? 'c' : 'n';
        iovec iov{&byte, 1};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        if (connection.ok()) {
            msg.msg_control = space;
            msg.msg_controllen = sizeof(space);
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            memcpy(CMSG_DATA(c), &fd, sizeof(int));
        }
        if (sendmsg(control, &msg, MSG_NOSIGNAL) < 0) _exit(0);
    }
}

}  // namespace

OtherProcess::OtherProcess() {
    fuzzRuntimeDir();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) abort();
    mPid = fork();
    if (mPid < 0) abort();
    if (mPid == 0) {
        close(ends[0]);
        serve(ends[1]);
    }
    close(ends[1]);
    mControl.reset(ends[0]);
}

UniqueFd OtherProcess::connect(const std::string& endpoint) {
    if (send(mControl.get(), endpoint.data(), endpoint.size(), MSG_NOSIGNAL) < 0) abort();
    pollfd ready{mControl.get(), POLLIN, 0};
    auto start = std::chrono::steady_clock::now();
    if (poll(&ready, 1, kAnswerMs) != 1) {
        describeProcess(mPid);
        abort();
    }
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    if (took > 1000) fprintf(stderr, "DEBUG other answered after %lld ms\n", (long long)took);
    char byte;
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))];
    iovec iov{&byte, 1};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = space;
    msg.msg_controllen = sizeof(space);
    if (recvmsg(mControl.get(), &msg, MSG_CMSG_CLOEXEC) != 1) abort();
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    if (byte != 'c' || c == nullptr || c->cmsg_type != SCM_RIGHTS) return UniqueFd();
    int fd;
    memcpy(&fd, CMSG_DATA(c), sizeof(int));
    return UniqueFd(fd);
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
            usleep(2000000);
        }
    }
    closedir(dir);
}

pid_t gonePid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    if (pid < 0 || waitpid(pid, nullptr, 0) != pid) abort();
    return pid;
}

}  // namespace zorva_fuzz
