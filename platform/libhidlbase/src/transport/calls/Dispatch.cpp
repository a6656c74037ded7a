// SPDX-License-Identifier: Apache-2.0
#include "Dispatch.h"

#include <hwbinder/Binder.h>
#include <poll.h>

#include "Calls.h"
#include "Limits.h"
#include "Marshal.h"
#include "transport/framing/EndpointName.h"

namespace android::hardware::details {

namespace {

// A process that died can leave a transaction queued behind the hang-up that let its references
// go (its other connection closed first): a peer gone, ended as a hang-up, which says nothing.
// The breach line is for a peer that is still there.
void refuseTransaction(Connection* connection, const char* breach) {
    pollfd hangUp = {connection->fd(), 0, 0};
    if (poll(&hangUp, 1, 0) == 1 && (hangUp.revents & POLLHUP) != 0) {
        connection->end(DEAD_OBJECT, "hung up");
    } else {
        connection->protocolError(breach);
    }
}

}  // namespace

// A reply goes out at once or ends the connection: a caller that does not read its replies
// must not hold up a serving thread for longer than kReplyStallMs. A failed call's reply is its
// status alone.
void Dispatcher::sendReply(Connection* connection, status_t status, const Parcel* reply) {
    Envelope head;
    head.kind = Kind::kReply;
    head.status = status;
    const CallDeadline deadline(mThread.callTimeout());
    status_t err = sendParcel(mThread, connection, head, reply, deadline, kReplyStallMs);
    if (err != OK && !connection->broken()) {
        head.status = err;
        sendParcel(mThread, connection, head, nullptr, deadline, kReplyStallMs);
    }
}

void Dispatcher::serveTransaction(Connection* connection, Envelope&& message, Parcel& request) {
    Transport& transport = mThread.transport();
    const bool oneway = (message.flags & IBinder::FLAG_ONEWAY) != 0;
    // Checked before anything moves: a peer calls only what it was given.
    sp<BHwBinder> target = transport.exports().callTarget(connection->pid(), message.objectId);
    if (target == nullptr) {
        refuseTransaction(connection, "a transaction to an object it was not given");
        return;
    }
    const uint32_t code = message.code;
    const uint32_t flags = message.flags;
    if (unflatten(transport, std::move(message), &request) != OK) {
        refuseTransaction(connection, "a reference to an object of ours not sent to us");
        return;
    }
    std::vector<CallFrame>& frames = mThread.frames();
    frames.push_back({connection, oneway});
    const size_t depth = frames.size();
    // The binder keeps the reply rules (at most once; once after a call that succeeded without
    // replying); this only sends, and notes that the caller no longer waits. One reference
    // captured: the callback fits in std::function without a heap allocation. A oneway call has
    // no one to reply to. The callback is made in place as transact's argument.
    struct Sending {
        Dispatcher* dispatcher;
        Connection* connection;
        size_t depth;
    } sending{this, connection, depth};
    const auto send = [&sending](Parcel& reply) {
        sending.dispatcher->mThread.frames()[sending.depth - 1].replied = true;
        sending.dispatcher->sendReply(sending.connection, OK, &reply);
    };
    Parcel reply;
    const status_t status = target->transact(
            code, request, &reply, flags,
            oneway ? IBinder::TransactCallback() : IBinder::TransactCallback(send));
    if (!mThread.frames()[depth - 1].replied) sendReply(connection, status, nullptr);
    mThread.frames().pop_back();
}

// What a peer tells us of reference counts; a count it has no right to is a breach.
void Dispatcher::handleCount(Connection* connection, const Envelope& message) {
    ExportTable& exports = mThread.transport().exports();
    const uint64_t id = message.objectId;
    switch (message.kind) {
        case Kind::kAcquire: {
            // The manager's hello was checked against the process that listens on its name.
            const bool brokered = connection->peerEndpoint() == kManagerEndpoint;
            status_t err = exports.acquire(connection->pid(), static_cast<pid_t>(message.code), id,
                                           brokered);
            if (err == BAD_VALUE)
                return connection->protocolError("an acquire of an id not sent to it");
            connection->sendSimple(Kind::kReply, 0, err, kReplyStallMs);
            return;
        }
        case Kind::kTake:
            if (exports.take(connection->serial(), connection->pid(), id) != OK) {
                connection->protocolError("a take of an id not sent to it");
            }
            return;
        case Kind::kDrop:
            if (exports.drop(connection->pid(), id) != OK) {
                connection->protocolError("a drop of an id not sent to it");
            }
            return;
        default:
            if (exports.release(connection->serial(), id) != OK) {
                connection->protocolError("a release of an id it does not hold");
            }
            return;
    }
}

void Dispatcher::deliver(Connection* connection, Envelope&& message, Parcel& body) {
    switch (message.kind) {
        case Kind::kHello:
            connection->laterHello(message, body);
            break;
        case Kind::kTransaction:
            serveTransaction(connection, std::move(message), body);
            break;
        case Kind::kAcquire:
        case Kind::kTake:
        case Kind::kDrop:
        case Kind::kRelease:
            handleCount(connection, message);
            break;
        case Kind::kReply:
            connection->protocolError("a reply nobody asked for");
            break;
    }
}

}  // namespace android::hardware::details
