// SPDX-License-Identifier: Apache-2.0
#include "Calls.h"

#include <hwbinder/IBinder.h>
#include <hwbinder/IPCThreadState.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "CallConnections.h"
#include "CallStack.h"
#include "Connection.h"
#include "Dispatch.h"
#include "Limits.h"
#include "Marshal.h"
#include "Proxies.h"

namespace android::hardware::details {

std::vector<CallFrame>& callStack() {
    thread_local std::vector<CallFrame> stack;
    return stack;
}

Connection* nestedRoute(const std::string& endpoint) {
    std::vector<CallFrame>& stack = callStack();
    for (auto frame = stack.rbegin(); frame != stack.rend(); ++frame) {
        if (!frame->replied && !frame->connection->broken &&
            frame->connection->peerEndpoint == endpoint) {
            return frame->connection;
        }
    }
    return nullptr;
}

namespace {

// Each thread keeps its own connection to every endpoint it calls and waits on it for the
// reply, so a call costs one send and one receive.
const std::shared_ptr<CallConnections>& threadConnections() {
    thread_local const std::shared_ptr<CallConnections> connections =
            std::make_shared<CallConnections>();
    return connections;
}

// The connection a call goes on: the one a nested call must take, or this thread's own (held in
// *owned while the call uses it). cached: opened by an earlier call, so its peer may have gone.
status_t route(const std::string& endpoint, std::shared_ptr<Connection>* owned, Connection** out,
               bool* cached) {
    *cached = false;
    if ((*out = nestedRoute(endpoint)) != nullptr) return OK;
    const std::shared_ptr<CallConnections>& connections = threadConnections();
    *owned = connections->find(endpoint);
    if (*owned != nullptr && !(*owned)->broken) {
        *out = owned->get();
        *cached = true;
        return OK;
    }
    std::unique_ptr<Connection> connection;
    if (status_t err = connectEndpoint(endpoint, &connection); err != OK) {
        return err == TIMED_OUT ? err : DEAD_OBJECT;
    }
    *owned = std::move(connection);
    *out = owned->get();
    connections->add(endpoint, *owned);
    ProxyTable::instance().watchCallConnection(connections, endpoint, **owned);
    return OK;
}

void forgetIfBroken(const std::string& endpoint, Connection* connection) {
    if (!connection->broken) return;
    threadConnections()->drop(endpoint, connection->serial);
    ProxyTable::instance().unwatchCallConnection(connection->serial);
}

using Clock = std::chrono::steady_clock;

// What is left of the calling thread's time limit: -1 without one, else at least 0.
class CallDeadline {
public:
    explicit CallDeadline(int timeoutMs)
        : mLimited(timeoutMs >= 0), mEnd(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}

    int leftMs(int cap = -1) const {
        if (!mLimited) return cap;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(mEnd - Clock::now()).count();
        left = std::max<decltype(left)>(left, 0);
        return cap >= 0 ? static_cast<int>(std::min<decltype(left)>(left, cap))
                        : static_cast<int>(left);
    }

private:
    bool mLimited;
    Clock::time_point mEnd;
};

status_t waitForReply(Connection* connection, Parcel* reply, const CallDeadline& deadline) {
    for (;;) {
        Envelope message;
        // A hang-up, a breach of the protocol and a limit of ours each keep their status.
        if (status_t err = connection->receive(&message, deadline.leftMs()); err != OK) return err;
        if (message.kind == Kind::kReply) {
            status_t status = message.status;
            if (status == OK && reply != nullptr && unflatten(std::move(message), reply) != OK) {
                connection->protocolError("a reply names an object of ours not sent to us");
                return connection->error();
            }
            return status;
        }
        // The callee calls back into us while we wait: serve it here.
        handleIncoming(connection, std::move(message));
        if (connection->broken) return connection->error();
    }
}

status_t call(const std::string& endpoint, const Envelope& head, const Parcel* data,
              Parcel* reply) {
    const CallDeadline deadline(IPCThreadState::self()->getCallTimeout());
    std::shared_ptr<Connection> owned;
    Connection* connection;
    bool cached;
    if (status_t err = route(endpoint, &owned, &connection, &cached); err != OK) return err;
    // The references go to the process behind the connection: they are counted for it alone.
    std::vector<BinderRef> binders;
    if (data != nullptr) {
        if (status_t err = flattenBinders(*data, connection->pid, &binders); err != OK) {
            return err;
        }
    }
    status_t err = sendFlattened(connection, head, data, binders, deadline.leftMs(kRequestStallMs));
    if (err == DEAD_OBJECT && cached) {
        // The endpoint's process went (or, for the manager, was replaced) since we last called:
        // nothing reached anyone, so the call goes once more on a fresh connection, with the
        // references counted for the process now behind it (the others expire unclaimed).
        forgetIfBroken(endpoint, connection);
        if ((err = route(endpoint, &owned, &connection, &cached)) != OK) return err;
        if (data != nullptr && (err = flattenBinders(*data, connection->pid, &binders)) != OK) {
            return err;
        }
        err = sendFlattened(connection, head, data, binders, deadline.leftMs(kRequestStallMs));
    }
    if (err == OK && (head.flags & IBinder::FLAG_ONEWAY) == 0) {
        err = waitForReply(connection, reply, deadline);
    }
    forgetIfBroken(endpoint, connection);
    return err;
}

}  // namespace

status_t transactRemote(const std::string& endpoint, uint64_t id, uint32_t code, const Parcel& data,
                        Parcel* reply, uint32_t flags) {
    Envelope head;
    head.kind = Kind::kTransaction;
    head.objectId = id;
    head.code = code;
    head.flags = flags;
    return call(endpoint, head, &data, reply);
}

void closeThreadConnections() {
    threadConnections()->clear();
}

status_t acquireRemote(const std::string& endpoint, uint64_t id, pid_t recipient) {
    Envelope head;
    head.kind = Kind::kAcquire;
    head.objectId = id;
    head.code = static_cast<uint32_t>(recipient);
    return call(endpoint, head, nullptr, nullptr);
}

}  // namespace android::hardware::details
