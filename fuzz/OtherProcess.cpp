// SPDX-License-Identifier: Apache-2.0
#include "OtherProcess.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FuzzRuntime.h"
#include "Helper.h"
#include "Peers.h"

namespace zorva_fuzz {

using android::hardware::details::UniqueFd;

namespace {

constexpr int kAnswerMs = 60000;

// The other process: one endpoint name a request, one connection (or none) an answer.
[[noreturn]] void serve(int control) {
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
    mPid = startHelper([](int control, void*) { serve(control); }, nullptr, &mControl);
}

UniqueFd OtherProcess::connect(const std::string& endpoint) {
    if (send(mControl.get(), endpoint.data(), endpoint.size(), MSG_NOSIGNAL) < 0) abort();
    awaitAnswer(mPid, mControl.get(), kAnswerMs);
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

pid_t gonePid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    if (pid < 0 || waitpid(pid, nullptr, 0) != pid) abort();
    return pid;
}

}  // namespace zorva_fuzz
