// SPDX-License-Identifier: Apache-2.0
#include "Calls.h"

#include <hwbinder/BpHwBinder.h>
#include <hwbinder/IBinder.h>

#include <algorithm>
#include <memory>

#include "Limits.h"
#include "Marshal.h"
#include "parcel/ParcelWire.h"

namespace android::hardware::details {

using Clock = std::chrono::steady_clock;

int CallDeadline::leftMs(int cap) const {
    if (!mLimited) return cap;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(mEnd - Clock::now()).count();
    left = std::max<decltype(left)>(left, 0);
    return cap >= 0 ? static_cast<int>(std::min<decltype(left)>(left, cap))
                    : static_cast<int>(left);
}

namespace {

// The reply is received straight into into (the caller's reply, or a parcel of our own when the
// caller keeps none); a transaction the callee sends meanwhile arrives there too, and is served
// before we wait on.
status_t waitForReply(ThreadCalls& thread, Connection* connection, Parcel* reply,
                      const CallDeadline& deadline, Parcel* into) {
    for (;;) {
        Envelope message;
        // A hang-up, a breach of the protocol and a limit of ours each keep their status.
        if (status_t err =
                    connection->receive(&message, into, thread.receiveBuffer(), deadline.leftMs());
            err != OK) {
            return err;
        }
        if (message.kind == Kind::kReply) {
            const status_t status = message.status;
            if (status == OK && reply != nullptr &&
                unflatten(thread.transport(), std::move(message), reply) != OK) {
                reply->freeData();
                connection->protocolError("a reply names an object of ours not sent to us");
                return connection->error();
            }
            // A failed call's reply is its status: whatever else came is no answer.
            if (status != OK) into->freeData();
            return status;
        }
        // The callee calls back into us while we wait: serve it here.
        thread.nested().deliver(connection, std::move(message), *into);
        into->freeData();
        if (connection->broken()) return connection->error();
    }
}

status_t call(ThreadCalls& thread, const std::string& endpoint, const Envelope& head,
              const Parcel* data, Parcel* reply, const CallDeadline& deadline) {
    std::shared_ptr<Connection> owned;
    Connection* connection;
    bool cached;
    if (status_t err = thread.route(endpoint, &owned, &connection, &cached); err != OK) return err;
    // The references go to the process behind the connection: they are counted for it alone.
    status_t err =
            sendParcel(thread, connection, head, data, deadline, deadline.leftMs(kRequestStallMs));
    if (err == DEAD_OBJECT && cached) {
        // The endpoint's process went (or, for the manager, was replaced) since we last called:
        // nothing reached anyone, so the call goes once more on a fresh connection, with the
        // references counted for the process now behind it (the others expire unclaimed).
        thread.forgetIfBroken(endpoint, connection);
        if ((err = thread.route(endpoint, &owned, &connection, &cached)) != OK) return err;
        err = sendParcel(thread, connection, head, data, deadline,
                         deadline.leftMs(kRequestStallMs));
    }
    if (err == OK && (head.flags & IBinder::FLAG_ONEWAY) == 0) {
        if (reply != nullptr) {
            err = waitForReply(thread, connection, reply, deadline, reply);
        } else {
            Parcel dropped;
            err = waitForReply(thread, connection, nullptr, deadline, &dropped);
        }
    }
    thread.forgetIfBroken(endpoint, connection);
    return err;
}

// Asks the endpoint to count one more reference to its object id in flight to the process
// recipient (we are forwarding a proxy there), and waits until it has.
status_t acquireRemote(ThreadCalls& thread, const std::string& endpoint, uint64_t id,
                       pid_t recipient, const CallDeadline& deadline) {
    Envelope head;
    head.kind = Kind::kAcquire;
    head.objectId = id;
    head.code = static_cast<uint32_t>(recipient);
    return call(thread, endpoint, head, nullptr, nullptr, deadline);
}

// The binder table of an outgoing parcel to the process recipient.
status_t flattenBinders(ThreadCalls& thread, const Parcel& parcel, pid_t recipient,
                        const CallDeadline& deadline, std::vector<BinderRef>* out) {
    Transport& transport = thread.transport();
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
            if (status_t err = acquireRemote(thread, ref.endpoint, ref.id, recipient, deadline);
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

}  // namespace

status_t transactRemote(ThreadCalls& thread, const std::string& endpoint, uint64_t id,
                        uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    Envelope head;
    head.kind = Kind::kTransaction;
    head.objectId = id;
    head.code = code;
    head.flags = flags;
    return call(thread, endpoint, head, &data, reply, CallDeadline(thread.callTimeout()));
}

status_t sendParcel(ThreadCalls& thread, Connection* connection, const Envelope& head,
                    const Parcel* parcel, const CallDeadline& deadline, int stallMs) {
    std::vector<BinderRef> binders;
    if (parcel != nullptr && !ParcelWire::objects(*parcel).empty()) {
        if (status_t err = flattenBinders(thread, *parcel, connection->pid(), deadline, &binders);
            err != OK) {
            return err;
        }
    }
    // Writing our first object may have given us an endpoint: the peer must know it before it
    // reads the reference, or its calls back to us could not find this connection.
    if (status_t err = announce(thread.transport().server(), connection); err != OK) return err;
    if (parcel == nullptr) return connection->send(head, nullptr, 0, {}, nullptr, 0, stallMs);
    const ParcelFds& fds = ParcelWire::fds(*parcel);
    return connection->send(head, parcel->data(), parcel->dataSize(), binders, fds.data(),
                            fds.size(), stallMs);
}

}  // namespace android::hardware::details
