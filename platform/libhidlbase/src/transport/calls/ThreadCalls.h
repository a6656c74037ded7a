// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "transport/connection/CallConnections.h"
#include "transport/connection/Connection.h"
#include "transport/connection/MessageSink.h"
#include "transport/context/Transport.h"

namespace android::hardware::details {

// A transaction a thread is serving.
struct CallFrame {
    Connection* connection;
    bool replied;  // once replied, the caller no longer waits on the connection
};

// What one thread keeps for its part in one transport: the connections it opened for its calls
// (one per endpoint, so that a call costs one send and one receive), the transactions it serves
// (innermost last), the time limit of its calls, who serves a transaction that reaches it while
// it waits for a reply, and the buffer all its receives go through. Made and used by that thread
// alone.
class ThreadCalls {
public:
    ThreadCalls(Transport& transport, MessageSink& nested);
    ~ThreadCalls();
    ThreadCalls(const ThreadCalls&) = delete;
    ThreadCalls& operator=(const ThreadCalls&) = delete;

    Transport& transport() { return mTransport; }
    MessageSink& nested() { return mNested; }

    // Outgoing calls wait at most ms for their reply (and for room in the peer's socket), then
    // fail with TIMED_OUT; ms < 0 waits without a limit.
    void setCallTimeout(int ms) { mCallTimeoutMs = ms; }
    int callTimeout() const { return mCallTimeoutMs; }

    std::vector<CallFrame>& frames() { return mFrames; }
    ReceiveBuffer& receiveBuffer() { return mReceiveBuffer; }
    // The connection of the innermost transaction we serve from that endpoint whose caller still
    // waits on it: a call back into that process must travel there, or it would wait for a
    // thread the caller does not have.
    Connection* nestedRoute(const std::string& endpoint) const;

    // The connection a call to endpoint goes on: the one a nested call must take, or this
    // thread's own (held in *owned while the call uses it), opened if need be. cached: opened
    // by an earlier call, so its peer may have gone since.
    status_t route(const std::string& endpoint, std::shared_ptr<Connection>* owned,
                   Connection** out, bool* cached);
    // Lets go of a connection of ours that broke; the next call opens a fresh one.
    void forgetIfBroken(const std::string& endpoint, Connection* connection);
    // Closes the connections this thread opened.
    void closeConnections();

private:
    Transport& mTransport;
    MessageSink& mNested;
    int mCallTimeoutMs = -1;
    std::vector<CallFrame> mFrames;
    ReceiveBuffer mReceiveBuffer;
    // Shared with the proxy table's hang-up watcher, which may drop one whose peer went.
    const std::shared_ptr<CallConnections> mConnections;
    // The endpoint called last and its connection, found again without a look-up; weak, so that
    // a connection the watcher drops still goes.
    std::string mLastEndpoint;
    std::weak_ptr<Connection> mLast;
};

}  // namespace android::hardware::details
