// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Dispatch.h"
#include "ThreadCalls.h"
#include "transport/context/Transport.h"

namespace android::hardware::details {

// One thread's part in one transport: its calls, and the dispatcher that serves what reaches
// the thread, whether it serves the pool or waits for a reply. Made and used by that thread.
class TransportThread {
public:
    explicit TransportThread(Transport& transport)
        : mCalls(transport, mDispatcher), mDispatcher(mCalls) {}
    TransportThread(const TransportThread&) = delete;
    TransportThread& operator=(const TransportThread&) = delete;

    ThreadCalls& calls() { return mCalls; }

    // Serves the transport for good on this thread; oneThread: the pool has no other thread.
    [[noreturn]] void serve(bool oneThread) {
        mCalls.transport().server().loop(mDispatcher, mCalls.receiveBuffer(), oneThread);
    }
    // One turn of that (Server::serveReady), for a caller that drives the transport itself.
    void serveReady(bool oneThread, int waitMs) {
        mCalls.transport().server().serveReady(mDispatcher, mCalls.receiveBuffer(), oneThread,
                                               waitMs, &mWaitsSinceLook);
    }

private:
    ThreadCalls mCalls;  // names the dispatcher, which it only uses once both exist
    Dispatcher mDispatcher;
    int mWaitsSinceLook = 0;  // serveReady's busy waits since the clock was last asked
};

}  // namespace android::hardware::details
