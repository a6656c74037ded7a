// SPDX-License-Identifier: Apache-2.0
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/ProcessState.h>
#include <unistd.h>

#include "ProcessTransport.h"

namespace android::hardware {

// Reaches the calling thread's part in the process's transport to tell who made the call being
// served and to set up the calls the thread makes. Plain queries pass ifMade, so asking never
// creates that part, while setting a timeout or joining the pool does. A thread that has no part,
// or is serving no call, gets this process's own pid and uid.
IPCThreadState* IPCThreadState::self() {
    thread_local IPCThreadState state;
    return &state;
}

pid_t IPCThreadState::getCallingPid() const {
    details::TransportThread* thread = details::processThread(true /* ifMade */);
    if (thread == nullptr || thread->calls().frames().empty()) return getpid();
    // The last frame is the innermost call, so during a nested call the answer is its caller, not
    // the outer one's.
    return thread->calls().frames().back().connection->pid();
}

uid_t IPCThreadState::getCallingUid() const {
    details::TransportThread* thread = details::processThread(true /* ifMade */);
    if (thread == nullptr || thread->calls().frames().empty()) return getuid();
    return thread->calls().frames().back().connection->uid();
}

const char* IPCThreadState::getCallingSid() const {
    return nullptr;
}

void IPCThreadState::setCallTimeout(int ms) {
    details::processThread()->calls().setCallTimeout(ms);
}

int IPCThreadState::getCallTimeout() const {
    details::TransportThread* thread = details::processThread(true /* ifMade */);
    return thread == nullptr ? -1 : thread->calls().callTimeout();
}

void IPCThreadState::closeOutgoingConnections() {
    if (details::TransportThread* thread = details::processThread(true /* ifMade */)) {
        thread->calls().closeConnections();
    }
}

void IPCThreadState::joinThreadPool(bool /*isMain*/) {
    sp<ProcessState> process = ProcessState::self();
    // Does nothing if the pool already runs. With a maximum of 4 and a caller that promised to
    // join, it starts 3 threads and this one is the fourth.
    process->startThreadPool();
    details::processThread()->serve(process->getMaxThreads() == 1);
}

}  // namespace android::hardware
