// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>

namespace android::hidl::manager::implementation {

// Removes the endpoint sockets ("p<pid>-<hex>") in the runtime directory whose process is gone
// or a zombie: a process killed does not remove its own. A pid that is in use again keeps its
// file until that process goes too. Answers how many it removed.
size_t removeStaleSockets(const std::string& dir);

// Sweeps the runtime directory at start and after every death notice, on a thread of its own.
// A process whose death was noticed has closed its sockets but may not have ended yet, so each
// notice is followed by kSweepsAfterDeath sweeps kSweepIntervalMs apart.
class SocketSweeper {
public:
    explicit SocketSweeper(std::string dir);
    void processDied();

private:
    struct State;
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> mState;  // shared with the thread, which may outlive this object
};

}  // namespace android::hidl::manager::implementation
