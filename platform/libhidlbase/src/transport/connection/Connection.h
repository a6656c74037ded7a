// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Parcel.h>
#include <stdint.h>
#include <sys/types.h>
#include <utils/Errors.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "transport/framing/Framing.h"
#include "transport/framing/RuntimeDir.h"
#include "transport/framing/Wire.h"

namespace android::hardware::details {

// Told when a connection closes: every count its peer held through it ends.
class ConnectionObserver {
public:
    virtual void connectionClosed(uint64_t serial) = 0;

protected:
    ~ConnectionObserver() = default;
};

// What the connections of one transport share: the budget of all their reassembly together, who
// is told when one closes, where serials come from, where the endpoints live and who closes the
// descriptors peers sent.
struct ConnectionSetup {
    ByteBudget* budget;
    ConnectionObserver* observer;
    std::atomic<uint64_t>* serials;
    const RuntimeDirSource* runtimeDir;
    DescriptorCloser* closer;
};

// One socket to a peer process, with its reassembly state. A connection is used by one thread
// at a time (a serving thread that took it from the event loop, or the calling thread that
// owns it); a broken one is closed by that owner. Closing it gives back every reference count
// the peer held through it.
class Connection {
public:
    Connection(UniqueFd socket, pid_t peerPid, uid_t peerUid, const ConnectionSetup& setup);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return mSocket.get(); }
    // Our serial for the connection, unique in its transport, and what the peer's kernel
    // credentials say (SO_PEERCRED).
    uint64_t serial() const { return mSerial; }
    pid_t pid() const { return mPid; }
    uid_t uid() const { return mUid; }

    // Replies never wait for room in the peer's socket: what does not go out at once waits in
    // the connection's queue (within budget) while the serving thread serves the others. For
    // connections a server accepted.
    void queueReplies(ByteBudget* budget);
    // The same for every message: for a control connection, whose sender must never wait.
    void queueEverything(ByteBudget* budget);
    bool hasQueued() const { return !mOutput.empty(); }
    // Since when the queued replies made no progress.
    std::chrono::steady_clock::time_point queuedSince() const { return mOutput.since(); }
    // Sends what it can of the queued replies without waiting; OK also when some are left.
    status_t flushQueued() { return mOutput.flush(fd()); }
    // Replies sent so far, to ask now and then whether the peer reads them.
    uint64_t repliesSent() const { return mRepliesSent; }

    // Sends head with the parcel bytes, binder table and descriptors given. stallMs bounds how
    // long a full socket may hold us up (< 0: without bound). Marks the connection broken once
    // anything may have gone out incompletely.
    status_t send(const Envelope& head, const uint8_t* data, size_t size,
                  const std::vector<BinderRef>& binders, const int* fds, size_t fdCount,
                  int stallMs);
    status_t sendSimple(Kind kind, uint64_t objectId, int32_t status, int stallMs);
    // Each receive goes through spill, the receiving thread's buffer.
    //
    // Waits for the next whole message: what it says into out, its bytes and descriptors into
    // the parcel into (emptied first), which owns them from then on. When the peer hung up or
    // broke the protocol the connection ends and its error is returned. With timeoutMs >= 0,
    // TIMED_OUT once that long has passed: the connection is broken then too, since a late
    // message would be taken for the answer to the next request.
    status_t receive(Envelope* out, Parcel* into, ReceiveBuffer& spill, int timeoutMs = -1);
    // Reads what has arrived without waiting: OK with *got set once a whole message is in out
    // and into (a parcel that holds nothing yet, one just made), OK without it while the message
    // is still incomplete, else the error the connection ended with.
    status_t receiveAvailable(Envelope* out, Parcel* into, ReceiveBuffer& spill, bool* got);
    // Reads and throws away what has arrived, for a peer that is to send us nothing; false once
    // it hung up or broke the framing.
    bool discardAvailable(ReceiveBuffer& spill);
    // Whether a message started to arrive and is still not whole at now.
    bool overdue(MessageAssembler::Clock::time_point now) const { return mAssembler.overdue(now); }
    // Nothing under way on it: no part of a message arrived, no reply waits to go out.
    bool idle() const { return !mBroken && !mAssembler.partial() && mOutput.empty(); }

    // Ends the connection with its first error and cause, which it keeps: DEAD_OBJECT when the
    // peer hung up, FAILED_TRANSACTION when it broke the protocol, NO_MEMORY or TIMED_OUT for
    // our own limits. Everything but a hang-up is told in one line naming the peer.
    void end(status_t error, const char* cause);
    void protocolError(const char* what) { end(FAILED_TRANSACTION, what); }
    bool broken() const { return mBroken; }
    status_t error() const { return mError; }
    const char* cause() const { return mCause; }

    // The first message of an accepted connection (its name in body): checks the endpoint it
    // names belongs to the peer (SO_PEERCRED).
    bool acceptHello(const Envelope& hello, const Parcel& body);
    bool helloSeen() const { return mHelloSeen; }
    // A later hello: a peer names its endpoint once it has one, and cannot change it
    // afterwards. A breach ends the connection.
    void laterHello(const Envelope& hello, const Parcel& body);
    // Nested calls to this endpoint go back over this connection.
    const std::string& peerEndpoint() const { return mPeerEndpoint; }

    // Whether we connected, and so tell the peer our endpoint name.
    bool initiated() const { return mInitiated; }
    // Whether the peer knows our endpoint's name (which never changes once we have one).
    bool toldOurName() const { return mToldOurName; }
    // Tells the peer that our endpoint is own.
    status_t announce(const std::string& own);

private:
    friend status_t connectEndpoint(const std::string& endpoint, const std::string& own,
                                    const ConnectionSetup& setup, std::unique_ptr<Connection>* out);

    // What a reassembly result means for the connection; OK once out and into hold a message.
    status_t settle(MessageAssembler::Result result, Parcel* into, Envelope* out);

    const uint64_t mSerial;
    const pid_t mPid;
    const uid_t mUid;
    ConnectionObserver* const mObserver;
    const RuntimeDirSource* const mRuntimeDir;
    DescriptorCloser* const mCloser;
    UniqueFd mSocket;
    MessageAssembler mAssembler;
    std::string mPeerEndpoint;
    bool mToldOurName = false;
    bool mInitiated = false;
    bool mHelloSeen = false;
    bool mBroken = false;
    status_t mError = OK;
    const char* mCause = "";
    std::vector<uint8_t> mTable;  // the binder table send puts after the data, kept to reuse
    uint32_t mQueuedKinds = 0;    // bit k: messages of Kind k wait in mOutput rather than for room
    OutputQueue mOutput;
    uint64_t mRepliesSent = 0;
};

// Connects to the named endpoint in the runtime directory and says hello, naming own (our
// endpoint, or none yet). DEAD_OBJECT when nothing listens there.
status_t connectEndpoint(const std::string& endpoint, const std::string& own,
                         const ConnectionSetup& setup, std::unique_ptr<Connection>* out);

status_t peerCredentials(int fd, pid_t* pid, uid_t* uid);

// The pid of the process listening on the endpoint of dir; -1 when nothing listens.
pid_t listenerPid(const std::string& dir, const std::string& endpoint);

}  // namespace android::hardware::details
