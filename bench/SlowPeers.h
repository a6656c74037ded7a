// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

// Peers of the service that send GetAppFlag requests but never read a reply, and connect again
// whenever the service drops them: a child process of such peers, killed when this goes.
namespace zorva::bench {

class SlowPeers {
public:
    // Starts this program again as "PROGRAM --slow-peers COUNT NAME": count peers sending
    // GetAppFlag(name) to the service; null when it could not be started.
    static std::unique_ptr<SlowPeers> start(const char* name, int count);
    ~SlowPeers();
    SlowPeers(const SlowPeers&) = delete;
    SlowPeers& operator=(const SlowPeers&) = delete;

private:
    explicit SlowPeers(pid_t pid) : mPid(pid) {}

    pid_t mPid;
};

// The main of "--slow-peers COUNT NAME": the peers take a reference to the service as any client
// does, then send from connections of their own until the process is killed. 1 when no service.
int slowPeersMain(int count, const char* name);

}  // namespace zorva::bench
