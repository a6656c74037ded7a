// SPDX-License-Identifier: Apache-2.0
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/ProcessState.h>
#include <unistd.h>

#include "transport/ProcessTransport.h"
#include "transport/calls/CallStack.h"
#include "transport/calls/Calls.h"

namespace android::hardware {

IPCThreadState* IPCThreadState::self() {
    // One instance per thread, destroyed when the thread exits, so the pointer must not be handed
    // to another thread.
    thread_local IPCThreadState state;
    return &state;
}

pid_t IPCThreadState::getCallingPid() const {
    const auto& stack = details::callStack();
    // The last entry is the innermost call being served; outside a call the process itself counts
    // as the caller.
    return stack.empty() ? getpid() : stack.back().pid;
}

uid_t IPCThreadState::getCallingUid() const {
    const auto& stack = details::callStack();
    return stack.empty() ? getuid() : stack.back().uid;
}

const char* IPCThreadState::getCallingSid() const {
    return nullptr;
}

void IPCThreadState::closeOutgoingConnections() {
    details::closeThreadConnections(details::processTransport());
}

// Starting a running pool does nothing. With a maximum of 4 and a joining caller, the pool starts
// 3 threads and this one is the fourth.
void IPCThreadState::joinThreadPool(bool /*isMain*/) {
    sp<ProcessState> process = ProcessState::self();
    process->startThreadPool();
    details::processTransport().serve(process->getMaxThreads() == 1);
}

}  // namespace android::hardware
