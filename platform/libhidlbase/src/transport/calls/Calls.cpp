// SPDX-License-Identifier: Apache-2.0
#include "Calls.h"

#include <hwbinder/BpHwBinder.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/IPCThreadState.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "CallStack.h"
#include "Limits.h"
#include "Marshal.h"
#include "parcel/ParcelWire.h"
#include "transport/connection/CallConnections.h"

namespace android::hardware::details {

std::vector<CallFrame>& callStack() {
    thread_local std::vector<CallFrame> stack;
    return stack;
}

Connection* nestedRoute(const std::string& endpoint) {
    std::vector<CallFrame>& stack = callStack();
    for (auto frame = stack.rbegin(); frame != stack.rend(); ++frame) {
        if (!frame->replied && !frame->connection->broken() &&
            frame->connection->peerEndpoint() == endpoint) {
            return frame->connection;
        }
    }
    return nullptr;
}

namespace {

// Each thread keeps its own connection to every endpoint it calls and waits on it for the
// reply, so a call costs one send and one receive. They belong to the transport they were
// opened for.
const std::shared_ptr<CallConnections>& threadConnections(Transport& transport) {
    thread_local Transport* owner = nullptr;
    thread_local std::shared_ptr<CallConnections> connections;
    if (owner != &transport) {
        connections = std::make_shared<CallConnections>(transport.proxies());
        owner = &transport;
    }
    return connections;
}

// The connection a call goes on: the one a nested call must take, or this thread's own (held in
// *owned while the call uses it). cached: opened by an earlier call, so its peer may have gone.
status_t route(Transport& transport, const std::string& endpoint,
               std::shared_ptr<Connection>* owned, Connection** out, bool* cached) {
    *cached = false;
    if ((*out = nestedRoute(endpoint)) != nullptr) return OK;
    const std::shared_ptr<CallConnections>& connections = threadConnections(transport);
    *owned = connections->find(endpoint);
    if (*owned != nullptr && !(*owned)->broken()) {
        *out = owned->get();
        *cached = true;
        return OK;
    }
    std::unique_ptr<Connection> connection;
    if (status_t err = transport.server().connect(endpoint, &connection); err != OK) {
        return err == TIMED_OUT ? err : DEAD_OBJECT;
    }
    *owned = std::move(connection);
    *out = owned->get();
    connections->add(endpoint, *owned);
    transport.proxies().watchCallConnection(connections, endpoint, **owned);
    return OK;
}

void forgetIfBroken(Transport& transport, const std::string& endpoint, Connection* connection) {
    if (!connection->broken()) return;
    threadConnections(transport)->drop(endpoint, connection->serial);
    transport.proxies().unwatchCallConnection(connection->serial);
}

using Clock = std::chrono::steady_clock;

// What is left of the calling thread's time limit: -1 without one, else at least 0.
class CallDeadline {
public:
    explicit CallDeadline(int timeoutMs) : mLimited(timeoutMs >= 0) {
        if (mLimited) mEnd = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }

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

status_t waitForReply(Transport& transport, Connection* connection, Parcel* reply,
                      const CallDeadline& deadline) {
    for (;;) {
        Envelope message;
        // A hang-up, a breach of the protocol and a limit of ours each keep their status.
        if (status_t err = connection->receive(&message, deadline.leftMs()); err != OK) return err;
        if (message.kind == Kind::kReply) {
            status_t status = message.status;
            if (status == OK && reply != nullptr &&
                unflatten(transport, std::move(message), reply) != OK) {
                connection->protocolError("a reply names an object of ours not sent to us");
                return connection->error();
            }
            return status;
        }
        // The callee calls back into us while we wait: serve it here.
        transport.sink().deliver(connection, std::move(message));
        if (connection->broken()) return connection->error();
    }
}

status_t call(Transport& transport, const std::string& endpoint, const Envelope& head,
              const Parcel* data, Parcel* reply) {
    const CallDeadline deadline(IPCThreadState::self()->getCallTimeout());
    std::shared_ptr<Connection> owned;
    Connection* connection;
    bool cached;
    if (status_t err = route(transport, endpoint, &owned, &connection, &cached); err != OK)
        return err;
    // The references go to the process behind the connection: they are counted for it alone.
    status_t err = sendParcel(transport, connection, head, data, deadline.leftMs(kRequestStallMs));
    if (err == DEAD_OBJECT && cached) {
        // The endpoint's process went (or, for the manager, was replaced) since we last called:
        // nothing reached anyone, so the call goes once more on a fresh connection, with the
        // references counted for the process now behind it (the others expire unclaimed).
        forgetIfBroken(transport, endpoint, connection);
        if ((err = route(transport, endpoint, &owned, &connection, &cached)) != OK) return err;
        err = sendParcel(transport, connection, head, data, deadline.leftMs(kRequestStallMs));
    }
    if (err == OK && (head.flags & IBinder::FLAG_ONEWAY) == 0) {
        err = waitForReply(transport, connection, reply, deadline);
    }
    forgetIfBroken(transport, endpoint, connection);
    return err;
}

}  // namespace

status_t transactRemote(Transport& transport, const std::string& endpoint, uint64_t id,
                        uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    Envelope head;
    head.kind = Kind::kTransaction;
    head.objectId = id;
    head.code = code;
    head.flags = flags;
    return call(transport, endpoint, head, &data, reply);
}

void closeThreadConnections(Transport& transport) {
    threadConnections(transport)->clear();
}

status_t acquireRemote(Transport& transport, const std::string& endpoint, uint64_t id,
                       pid_t recipient) {
    Envelope head;
    head.kind = Kind::kAcquire;
    head.objectId = id;
    head.code = static_cast<uint32_t>(recipient);
    return call(transport, endpoint, head, nullptr, nullptr);
}

status_t flattenBinders(Transport& transport, const Parcel& parcel, pid_t recipient,
                        std::vector<BinderRef>* out) {
    out->clear();
    for (const sp<IBinder>& object : ParcelWire::objects(parcel)) {
        BinderRef ref;
        if (BHwBinder* local = object->localBinder(); local != nullptr) {
            // Our object is reached through our endpoint, which must exist before we name it.
            if (status_t err = transport.server().ensureEndpoint(); err != OK) return err;
            if (status_t err = transport.exports().exportForTransfer(local, recipient, &ref.id);
                err != OK) {
                return err;
            }
            ref.endpoint = transport.server().endpointName();
        } else if (BpHwBinder* remote = object->remoteBinder(); remote != nullptr) {
            ref.endpoint = ProxyTable::endpointOf(remote);
            ref.id = ProxyTable::idOf(remote);
            if (status_t err = acquireRemote(transport, ref.endpoint, ref.id, recipient);
                err != OK) {
                return err;
            }
        } else {
            return BAD_TYPE;
        }
        out->push_back(std::move(ref));
    }
    return OK;
}

status_t sendParcel(Transport& transport, Connection* connection, const Envelope& head,
                    const Parcel* parcel, int stallMs) {
    std::vector<BinderRef> binders;
    if (parcel != nullptr) {
        if (status_t err = flattenBinders(transport, *parcel, connection->pid, &binders);
            err != OK) {
            return err;
        }
    }
    return sendFlattened(transport.server(), connection, head, parcel, binders, stallMs);
}

}  // namespace android::hardware::details
