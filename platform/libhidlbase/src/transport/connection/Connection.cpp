// SPDX-License-Identifier: Apache-2.0
#define LOG_TAG "hwbinder"

#include "Connection.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <log/log.h>

#include "Limits.h"
#include "parcel/ParcelWire.h"
#include "transport/framing/EndpointName.h"

namespace android::hardware::details {

// Carries whole messages over one SOCK_SEQPACKET socket between two processes and remembers who
// the peer is. connectEndpoint() opens the socket, checks the peer's uid and sends the first
// hello; a hello received goes through acceptHello() or laterHello(), which tie the peer's name to
// its pid. send() writes a body, a binder table and a trailer, while the receive methods feed the
// assembler and hand its result to settle(). Failures meet in end(), after which the connection
// stays broken and send() and the receives refuse at once.
Connection::Connection(UniqueFd socket, pid_t peerPid, uid_t peerUid, const ConnectionSetup& setup)
    : mSerial(setup.serials->fetch_add(1, std::memory_order_relaxed)),
      mPid(peerPid),
      mUid(peerUid),
      mObserver(setup.observer),
      mRuntimeDir(setup.runtimeDir),
      mCloser(setup.closer),
      mSocket(std::move(socket)),
      mAssembler(setup.budget, setup.closer, peerPid) {
    mOutput.setCloser(setup.closer, peerPid);
}

Connection::~Connection() {
    if (mObserver != nullptr) mObserver->connectionClosed(mSerial);
    // The socket's last close drops what the peer sent and we never read, descriptors and all:
    // that close can wait as long as theirs can.
    const int socket = mSocket.release();
    if (socket >= 0) letGo(mCloser, &socket, 1, mPid);
}

// mQueuedKinds holds one bit per message kind, at the position of the kind's number; send() tests
// that bit to tell sendMessage whether this message may be queued. Here only replies may.
void Connection::queueReplies(ByteBudget* budget) {
    mQueuedKinds = 1u << static_cast<unsigned>(Kind::kReply);
    mOutput.setBudget(budget);
}

void Connection::queueEverything(ByteBudget* budget) {
    mQueuedKinds = ~0u;
    mOutput.setBudget(budget);
}

status_t Connection::send(const Envelope& head, const uint8_t* data, size_t size,
                          const std::vector<BinderRef>& binders, const int* fds, size_t fdCount,
                          int stallMs) {
    // Later sends always report DEAD_OBJECT, whatever ended the connection; the receives return
    // the recorded error instead.
    if (mBroken) return DEAD_OBJECT;
    // A table that cannot be encoded is reported before any byte is sent, so the connection stays
    // usable. The pieces below point into mTable, which must not change until sendMessage returns.
    if (!binders.empty()) {
        if (status_t err = encodeBinderTable(binders, &mTable); err != OK) return err;
    }
    const Trailer trailer = trailerOf(head, size, binders.size());
    const Piece pieces[] = {{data, size},
                            {mTable.data(), binders.empty() ? 0 : mTable.size()},
                            {reinterpret_cast<const uint8_t*>(&trailer), sizeof(trailer)}};
    // Anything not queued goes after the replies still queued, and may wait for them.
    const bool queued = (mQueuedKinds >> static_cast<unsigned>(head.kind)) & 1u;
    status_t err = sendMessage(fd(), pieces, kMaxPieces, fds, fdCount, stallMs, &mOutput, queued);
    // Too large: refused before anything went out, so the connection stays as it was.
    if (err == FAILED_TRANSACTION) return err;
    // Any other failure ends the connection. A stall past stallMs becomes DEAD_OBJECT, both in the
    // recorded error and for the caller, so TIMED_OUT never comes out of here.
    if (err != OK) {
        end(err == TIMED_OUT ? DEAD_OBJECT : err,
            err == NO_MEMORY ? "no room to send (queue budget or descriptors)"
                             : "a send that failed");
    }
    if (head.kind == Kind::kReply) ++mRepliesSent;
    return err == TIMED_OUT ? DEAD_OBJECT : err;
}

status_t Connection::sendSimple(Kind kind, uint64_t objectId, int32_t status, int stallMs) {
    Envelope head;
    head.kind = kind;
    head.objectId = objectId;
    head.status = status;
    return send(head, nullptr, 0, {}, nullptr, 0, stallMs);
}

// Returns OK only for a message that was whole and decoded. Every other result ends the
// connection, and the error returned is the one recorded by whatever ended it first.
status_t Connection::settle(MessageAssembler::Result result, Parcel* into, Envelope* out) {
    using Result = MessageAssembler::Result;
    switch (result) {
        case Result::kMessage:
            if (decodeBody(&ParcelWire::receiveData(into), out) == OK) return OK;
            protocolError("a malformed message");
            break;
        case Result::kError:
            protocolError("a malformed chunk");
            break;
        case Result::kNoRoom:
            end(NO_MEMORY, "no room for its message (reassembly budget or descriptors)");
            break;
        case Result::kTimedOut:
            end(TIMED_OUT, "no whole message in time");
            break;
        default:
            end(DEAD_OBJECT, "hung up");
            break;
    }
    return mError;
}

status_t Connection::receive(Envelope* out, Parcel* into, ReceiveBuffer& spill, int timeoutMs) {
    if (mBroken) return mError;
    return settle(mAssembler.readMessage(fd(), targetIn(into, spill, mCloser, mPid), timeoutMs),
                  into, out);
}

// OK with *got false means that only part of a message has come; the assembler keeps that part for
// the next call. A failure has already ended the connection.
status_t Connection::receiveAvailable(Envelope* out, Parcel* into, ReceiveBuffer& spill,
                                      bool* got) {
    *got = false;
    if (mBroken) return mError;
    MessageAssembler::Result result = mAssembler.readSome(fd(), roomOf(into, spill, mCloser, mPid));
    if (result == MessageAssembler::Result::kNeedMore) return OK;
    status_t err = settle(result, into, out);
    *got = err == OK;
    return err;
}

// Reads into a parcel that is thrown away and decodes nothing. False means the assembler reported
// a hang-up or an error; unlike the receives, this does not mark the connection broken.
bool Connection::discardAvailable(ReceiveBuffer& spill) {
    Parcel ignored;
    MessageAssembler::Result result =
            mAssembler.readSome(fd(), roomOf(&ignored, spill, mCloser, mPid));
    return result == MessageAssembler::Result::kNeedMore ||
           result == MessageAssembler::Result::kMessage;
}

// The first cause wins: a later failure changes neither the error nor the cause. DEAD_OBJECT is
// not logged, since a peer hanging up is an ordinary event.
void Connection::end(status_t error, const char* cause) {
    if (mBroken) return;
    mBroken = true;
    mError = error;
    mCause = cause;
    if (error != DEAD_OBJECT) {
        ALOGE("ending the connection of pid %d: %s (%s)", static_cast<int>(mPid), cause,
              statusToString(error).c_str());
    }
}

// For a socket we connected, the kernel reports the credentials the listener had when it called
// listen(); for an accepted one, those of the peer when it connected.
status_t peerCredentials(int fd, pid_t* pid, uid_t* uid) {
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return UNKNOWN_ERROR;
    *pid = cred.pid;
    *uid = cred.uid;
    return OK;
}

status_t Connection::announce(const std::string& own) {
    Envelope hello;
    hello.kind = Kind::kHello;
    status_t err = send(hello, reinterpret_cast<const uint8_t*>(own.data()), own.size(), {},
                        nullptr, 0, kRequestStallMs);
    // An empty hello is sent but not counted as telling our name, so the name can still follow
    // once there is one.
    if (err == OK && !own.empty()) mToldOurName = true;
    return err;
}

namespace {

status_t connectSocket(const std::string& dir, const std::string& endpoint, UniqueFd* out) {
    sockaddr_un address;
    if (status_t err = endpointAddress(dir, endpoint, &address); err != OK) return err;
    UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!socket.ok()) return -errno;
    // A listener whose backlog is full makes connect() wait this long at most.
    timeval timeout{kConnectTimeoutMs / 1000, (kConnectTimeoutMs % 1000) * 1000};
    // The limit is split into seconds and microseconds: 2500 ms would give 2 s and 500000 us.
    setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    int rc;
    do {
        // A signal can interrupt the wait, and each retry may wait for the whole limit again.
        rc = ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    // EAGAIN is how a Unix socket reports that the send timeout ran out. Other errors, such as no
    // socket at that path or no one listening, mean the endpoint is gone.
    if (rc != 0) return errno == EAGAIN || errno == ETIMEDOUT ? TIMED_OUT : DEAD_OBJECT;
    // The socket stays blocking: a caller waits for its reply in a plain receive, and every
    // send that must not wait says so itself.
    *out = std::move(socket);
    return OK;
}

}  // namespace

// Opens a connection only to ask the kernel who listens, and closes it on return without sending
// anything. Any failure, a timeout included, gives -1.
pid_t listenerPid(const std::string& dir, const std::string& endpoint) {
    UniqueFd socket;
    pid_t pid;
    uid_t uid;
    if (connectSocket(dir, endpoint, &socket) != OK ||
        peerCredentials(socket.get(), &pid, &uid) != OK) {
        return -1;
    }
    return pid;
}

status_t connectEndpoint(const std::string& endpoint, const std::string& own,
                         const ConnectionSetup& setup, std::unique_ptr<Connection>* out) {
    std::string dir;
    if (status_t err = (*setup.runtimeDir)(&dir); err != OK) return err;
    UniqueFd socket;
    if (status_t err = connectSocket(dir, endpoint, &socket); err != OK) return err;

    pid_t pid;
    uid_t uid;
    if (status_t err = peerCredentials(socket.get(), &pid, &uid); err != OK) return err;
    // Only a listener of our own effective user or of root is accepted, and this is checked before
    // anything is sent to it.
    if (uid != geteuid() && uid != 0) return PERMISSION_DENIED;
    auto connection = std::make_unique<Connection>(std::move(socket), pid, uid, setup);
    // The name we dialled counts as the peer's name without a hello, so laterHello() will accept
    // only that same name from it.
    connection->mPeerEndpoint = endpoint;
    connection->mInitiated = true;
    // On failure *out is left alone and the new connection is destroyed here, which also tells the
    // observer that it closed.
    if (status_t err = connection->announce(own); err != OK) return err;
    *out = std::move(connection);
    return OK;
}

namespace {

enum class Claim { kHolds, kFalse, kUnverifiable };

// Whether the endpoint a peer names is its own. The manager's name carries no pid: it is
// checked against whoever listens there now, which cannot be done once the manager is gone.
Claim checkClaim(const RuntimeDirSource& runtimeDir, const std::string& name, pid_t pid) {
    if (!validEndpointName(name)) return Claim::kFalse;
    // An ordinary name carries its owner's pid: a name made for pid 1200 is false when it comes
    // from pid 1300.
    if (name != kManagerEndpoint) return endpointPid(name) == pid ? Claim::kHolds : Claim::kFalse;
    std::string dir;
    if (runtimeDir(&dir) != OK) return Claim::kUnverifiable;
    // This connects to the manager's socket, so it can block for as long as a connect may.
    pid_t listener = listenerPid(dir, name);
    if (listener < 0) return Claim::kUnverifiable;
    return listener == pid ? Claim::kHolds : Claim::kFalse;
}

}  // namespace

namespace {

// The body is the bare name without a terminator, so its length comes from the parcel's size.
std::string nameIn(const Parcel& body) {
    return std::string(reinterpret_cast<const char*>(body.data()), body.dataSize());
}

}  // namespace

// An empty name is accepted and leaves the peer unnamed, which lets a later hello supply the name.
// A refused hello changes nothing in the connection.
bool Connection::acceptHello(const Envelope& hello, const Parcel& body) {
    if (hello.kind != Kind::kHello) return false;
    std::string name = nameIn(body);
    Claim claim = name.empty() ? Claim::kHolds : checkClaim(*mRuntimeDir, name, mPid);
    if (claim == Claim::kFalse) return false;
    // A manager that died right after connecting still had its say (its counts come and go
    // with this connection), but nothing is routed to a name we could not check.
    mPeerEndpoint = claim == Claim::kHolds ? name : "";
    mHelloSeen = true;
    return true;
}

// Once the peer has a name, a repeat of it is harmless, but any other name, even an empty one, is
// a protocol error. Until then, the hello is checked just like a first one.
void Connection::laterHello(const Envelope& hello, const Parcel& body) {
    if (!mPeerEndpoint.empty()) {
        if (nameIn(body) != mPeerEndpoint) protocolError("a hello renaming its endpoint");
    } else if (!acceptHello(hello, body)) {
        protocolError("a hello naming an endpoint that is not its own");
    }
}

}  // namespace android::hardware::details
