// SPDX-License-Identifier: Apache-2.0
#include "PeerProcess.h"

#include <dirent.h>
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

#include "FuzzRuntime.h"
#include "OtherProcess.h"
#include "ScriptedPeer.h"
#include "transport/framing/EndpointName.h"

namespace zorva_fuzz {

namespace {

// A command: u8 what, then for 'e' the script, for 's' u8 all and u32 ms.
constexpr size_t kMaxCommand = 1 << 20;
// How long an answer to a command may take beyond what the command itself waits.
constexpr int kAnswerMs = 60000;

[[noreturn]] void serve(int control, std::vector<std::string> alsoAs, Vocabulary words) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<std::string> names{android::hardware::details::newEndpointName()};
    names.insert(names.end(), alsoAs.begin(), alsoAs.end());
    words.endpoints.insert(words.endpoints.begin(), names.begin(), names.end());
    // Serves on its thread until the process ends.
    ScriptedPeer& peer = *new ScriptedPeer(names, words);
    if (send(control, names[0].data(), names[0].size(), MSG_NOSIGNAL) < 0) _exit(0);
    std::vector<uint8_t> command(kMaxCommand);
    for (;;) {
        ssize_t n = recv(control, command.data(), command.size(), 0);
        if (n <= 0) _exit(0);
        char answer = 1;
        if (command[0] == 'e') {
            peer.expect(command.data() + 1, static_cast<size_t>(n) - 1);
        } else if (n >= 6) {
            uint32_t ms;
            memcpy(&ms, command.data() + 2, sizeof(ms));
            answer = peer.settle(command[1] != 0, static_cast<int>(ms));
        }
        if (send(control, &answer, 1, MSG_NOSIGNAL) < 0) _exit(0);
    }
}

// Waits for the peer's one-message answer.
ssize_t receive(pid_t pid, int control, void* out, size_t size, int ms) {
    pollfd ready{control, POLLIN, 0};
    auto start = std::chrono::steady_clock::now();
    if (poll(&ready, 1, ms) != 1) {
        describeProcess(pid);
        abort();
    }
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    if (took > 1000) fprintf(stderr, "DEBUG peer answered after %lld ms\n", (long long)took);
    return recv(control, out, size, 0);
}

}  // namespace

PeerProcess::PeerProcess(std::vector<std::string> alsoAs, Vocabulary words) {
    fuzzRuntimeDir();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) abort();
    mPid = fork();
    if (mPid < 0) abort();
    if (mPid == 0) {
        close(ends[0]);
        serve(ends[1], std::move(alsoAs), std::move(words));
    }
    close(ends[1]);
    mControl.reset(ends[0]);
    char name[64];
    ssize_t n = receive(mPid, mControl.get(), name, sizeof(name), kAnswerMs);
    if (n <= 0) abort();
    mName.assign(name, static_cast<size_t>(n));
}

void PeerProcess::expect(const std::vector<uint8_t>& script) {
    std::vector<uint8_t> command{'e'};
    command.insert(command.end(), script.begin(),
                   script.begin() + std::min(script.size(), kMaxCommand - 1));
    char answer;
    if (send(mControl.get(), command.data(), command.size(), MSG_NOSIGNAL) < 0 ||
        receive(mPid, mControl.get(), &answer, 1, kAnswerMs) != 1) {
        abort();
    }
}

bool PeerProcess::settle(bool all, int ms) {
    uint8_t command[6] = {'s', all};
    const uint32_t wait = static_cast<uint32_t>(ms);
    memcpy(command + 2, &wait, sizeof(wait));
    char answer = 0;
    if (send(mControl.get(), command, sizeof(command), MSG_NOSIGNAL) < 0 ||
        receive(mPid, mControl.get(), &answer, 1, ms + kAnswerMs) != 1) {
        abort();
    }
    return answer != 0;
}

}  // namespace zorva_fuzz
