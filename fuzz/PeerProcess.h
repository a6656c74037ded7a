// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "Spelled.h"
#include "UniqueFd.h"

// A scripted peer (ScriptedPeer.h) in a process of its own, so that the victim meets it as the
// other process it would be (its own pid, its own endpoint "p<pid>-..."). Started before any
// thread; it ends when the fuzzer does.
namespace zorva_fuzz {

class PeerProcess {
public:
    // The peer listens as its own endpoint, and as each of alsoAs. Its answers name the
    // endpoint of the connection's hello first, then its own, then alsoAs and words.endpoints.
    PeerProcess(std::vector<std::string> alsoAs, Vocabulary words);
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t pid() const { return mPid; }
    const std::string& name() const { return mName; }
    // As ScriptedPeer::expect and ScriptedPeer::settle.
    void expect(const std::vector<uint8_t>& script);
    bool settle(bool all, int ms);

private:
    pid_t mPid;
    std::string mName;
    android::hardware::details::UniqueFd mControl;
};

}  // namespace zorva_fuzz
