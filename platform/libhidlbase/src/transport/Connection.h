// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>
#include <utils/Errors.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Framing.h"
#include "Wire.h"

namespace android::hardware::details {

// Told when a connection closes: every count its peer held through it ends.
class ConnectionObserver {
public:
    virtual void connectionClosed(uint64_t serial) = 0;

protected:
    ~ConnectionObserver() = default;
};

// What the connections of one transport share: the budget of all their reassembly together,
// and who is told when one closes.
struct ConnectionSetup {
    ByteBudget* budget;
    ConnectionObserver* observer;
};

// One socket to a peer process, with its reassembly state. A connection is used by one thread
// at a time (a serving thread that took it from the event loop, or the calling thread that
// owns it); a broken one is closed by that owner. Closing it gives back every reference count
// the peer held through it.
struct Connection {
    Connection(UniqueFd socket, pid_t peerPid, uid_t peerUid, const ConnectionSetup& setup);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends head with the parcel bytes, binder table and descriptors given. stallMs bounds how
    // long a full socket may hold us up (< 0: without bound). Marks the connection broken once
    // anything may have gone out incompletely.
    status_t send(const Envelope& head, const std::vector<uint8_t>& data,
                  const std::vector<BinderRef>& binders, const std::vector<int>& fds, int stallMs);
    status_t sendSimple(Kind kind, uint64_t objectId, int32_t status, int stallMs);
    // Waits for the next whole message; marks the connection broken and answers DEAD_OBJECT
    // when the peer hung up or broke the protocol. With timeoutMs >= 0, TIMED_OUT once that
    // long has passed: the connection is broken then too, since a late message would be taken
    // for the answer to the next request.
    status_t receive(Envelope* out, int timeoutMs = -1);
    // Ends the connection with its first error and cause, which it keeps: DEAD_OBJECT when the
    // peer hung up, FAILED_TRANSACTION when it broke the protocol, NO_MEMORY or TIMED_OUT for
    // our own limits. Everything but a hang-up is told in one line naming the peer.
    void end(status_t error, const char* cause);
    void protocolError(const char* what) { end(FAILED_TRANSACTION, what); }
    status_t error() const { return mError; }
    const char* cause() const { return mCause; }

    ConnectionObserver* const observer;
    UniqueFd fd;
    MessageAssembler assembler;
    const uint64_t serial;
    const pid_t pid;
    const uid_t uid;
    std::string peerEndpoint;  // nested calls to this endpoint go back over this connection
    std::string announced;     // the endpoint name we last told the peer
    bool initiated = false;    // we connected (and so announce our endpoint to the peer)
    bool helloSeen = false;
    bool broken = false;  // set by end()
    // Held by the serving thread that took the connection from the event loop. One-shot events
    // already keep others away; the lock makes the hand-over explicit (and visible to tools).
    std::mutex serving;
    status_t mError = OK;
    const char* mCause = "";
    std::vector<uint8_t> tail;  // what send puts after the data, kept to reuse its storage
    // Set for connections a server accepted: replies never wait for room in the peer's socket,
    // what does not go out at once waits here while the serving thread serves the others.
    bool queuesReplies = false;
    OutputQueue output;
    // What the server waits for on this connection: messages, room for queued replies, or the
    // peer to read the replies it has (it sent another request before reading the last reply,
    // which our own callers never do: serving such a peer would only fill its socket).
    enum class Awaiting { kMessages, kRoom, kReader };
    Awaiting awaiting = Awaiting::kMessages;
    int repliesUnchecked = 0;   // replies sent since the server last asked if the peer read them
    bool readerBehind = false;  // a request came before the peer read our last reply
    std::chrono::steady_clock::time_point awaitingSince;
};

// Connects to the named endpoint in the runtime directory and says hello, naming own (our
// endpoint, or none yet). DEAD_OBJECT when nothing listens there.
status_t connectEndpoint(const std::string& endpoint, const std::string& own,
                         const ConnectionSetup& setup, std::unique_ptr<Connection>* out);

// Tells the peer of a connection we initiated that our endpoint is own.
status_t announceAs(Connection* connection, const std::string& own);

// The first message of an accepted connection: checks the endpoint it names belongs to the
// peer (SO_PEERCRED).
bool acceptHello(Connection* connection, const Envelope& hello);
// A later hello: a peer names its endpoint once it has one, and cannot change it afterwards.
// A breach ends the connection.
void laterHello(Connection* connection, const Envelope& hello);

status_t peerCredentials(int fd, pid_t* pid, uid_t* uid);

// The pid of the process listening on the endpoint; -1 when nothing listens.
pid_t listenerPid(const std::string& endpoint);

}  // namespace android::hardware::details
