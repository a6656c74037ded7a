// SPDX-License-Identifier: Apache-2.0
#include "PeerProcess.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "FuzzRuntime.h"
#include "Helper.h"
#include "ScriptedPeer.h"
#include "transport/framing/EndpointName.h"

namespace zorva_fuzz {

namespace {

// A command: u8 what, then for 'e' the script, for 's' u8 all and u32 ms.
constexpr size_t kMaxCommand = 1 << 20;
// How long an answer to a command may take beyond what the command itself waits.
constexpr int kAnswerMs = 60000;

// Runs in the forked helper, so the endpoint name is made there and not in the fuzzer; the fuzzer
// learns it from the first message on control.
[[noreturn]] void serve(int control, std::vector<std::string> alsoAs, Vocabulary words) {
    std::vector<std::string> names{android::hardware::details::newEndpointName()};
    names.insert(names.end(), alsoAs.begin(), alsoAs.end());
    words.endpoints.insert(words.endpoints.begin(), names.begin(), names.end());
    // Serves on its thread until the process ends.
    ScriptedPeer& peer = *new ScriptedPeer(names, words);
    // Sent once the peer has been constructed, which binds and listens on every name: whoever gets
    // the name can connect at once.
    if (send(control, names[0].data(), names[0].size(), MSG_NOSIGNAL) < 0) _exit(0);
    std::vector<uint8_t> command(kMaxCommand);
    for (;;) {
        ssize_t n = recv(control, command.data(), command.size(), 0);
        if (n <= 0) _exit(0);
        // Stays 1 for a script and for a command too short to be a settle; those are acknowledged
        // as well, since the fuzzer waits for one byte per command.
        char answer = 1;
        if (command[0] == 'e') {
            peer.expect(command.data() + 1, static_cast<size_t>(n) - 1);
        } else if (n >= 6) {
            // The u32 starts at offset 2, which need not be aligned for it, hence the copy.
            uint32_t ms;
            memcpy(&ms, command.data() + 2, sizeof(ms));
            answer = peer.settle(command[1] != 0, static_cast<int>(ms));
        }
        if (send(control, &answer, 1, MSG_NOSIGNAL) < 0) _exit(0);
    }
}

// Waits for the peer's one-message answer.
ssize_t receive(pid_t pid, int control, void* out, size_t size, int ms) {
    awaitAnswer(pid, control, ms);
    return recv(control, out, size, 0);
}

}  // namespace

PeerProcess::PeerProcess(std::vector<std::string> alsoAs, Vocabulary words) {
    fuzzRuntimeDir();
    struct Args {
        std::vector<std::string> alsoAs;
        Vocabulary words;
    } args{std::move(alsoAs), std::move(words)};
    // args may live on this stack frame: the fork gives the helper its own copy, and serve never
    // returns there. Moving out of it in the helper leaves the fuzzer's copy alone.
    mPid = startHelper(
            [](int control, void* context) {
                Args* args = static_cast<Args*>(context);
                serve(control, std::move(args->alsoAs), std::move(args->words));
            },
            &args, &mControl);
    char name[64];
    ssize_t n = receive(mPid, mControl.get(), name, sizeof(name), kAnswerMs);
    if (n <= 0) abort();
    mName.assign(name, static_cast<size_t>(n));
}

void PeerProcess::expect(const std::vector<uint8_t>& script) {
    std::vector<uint8_t> command{'e'};
    // Cut so that 'e' and the script together fit the buffer of serve: a script of 1048576 bytes
    // loses its last one.
    command.insert(command.end(), script.begin(),
                   script.begin() + std::min(script.size(), kMaxCommand - 1));
    char answer;
    // The answer comes after the peer has taken the script, so a victim started when this returns
    // meets the new answers.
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
    // The helper may itself spend ms before it answers, so that time is added: for ms = 2000 the
    // wait is up to 62000.
    if (send(mControl.get(), command, sizeof(command), MSG_NOSIGNAL) < 0 ||
        receive(mPid, mControl.get(), &answer, 1, ms + kAnswerMs) != 1) {
        abort();
    }
    return answer != 0;
}

}  // namespace zorva_fuzz
