// SPDX-License-Identifier: Apache-2.0
#include "OtherProcess.h"

#include <stdlib.h>
#include <sys/socket.h>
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
        // A failed connection is answered too, as 'n' with no descriptor, so that connect is not
        // left waiting until awaitAnswer aborts.
        if (!sendWithFd(control, connection.ok() ? 'c' : 'n', connection.get())) _exit(0);
    }
}

}  // namespace

OtherProcess::OtherProcess() {
    // Called before the fork, so the helper starts with whatever state this call leaves in the
    // process.
    fuzzRuntimeDir();
    mPid = startHelper([](int control, void*) { serve(control); }, nullptr, &mControl);
}

UniqueFd OtherProcess::connect(const std::string& endpoint) {
    // With MSG_NOSIGNAL a helper that is gone shows as a failed send and an abort here, not as a
    // SIGPIPE.
    if (send(mControl.get(), endpoint.data(), endpoint.size(), MSG_NOSIGNAL) < 0) abort();
    awaitAnswer(mPid, mControl.get(), kAnswerMs);
    char byte = 0;
    UniqueFd connection;
    if (receiveWithFd(mControl.get(), &byte, &connection, 0) != 1) abort();
    return byte == 'c' ? std::move(connection) : UniqueFd();
}

// Once waitpid has reaped the child its pid names no process, though the kernel may give the
// number out again later.
pid_t gonePid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    if (pid < 0 || waitpid(pid, nullptr, 0) != pid) abort();
    return pid;
}

}  // namespace zorva_fuzz
