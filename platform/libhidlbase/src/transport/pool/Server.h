// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Binder.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Limits.h"
#include "transport/connection/Connection.h"
#include "transport/connection/Connector.h"
#include "transport/connection/MessageSink.h"
#include "transport/framing/RuntimeDir.h"
#include "transport/objects/Exports.h"

namespace android::hardware::details {

// This transport's endpoint: the listening socket, the connections accepted on it, and the
// event loop that serving threads share. Each connection is served by one thread at a time:
// a pool of several threads takes one-shot events, re-armed once a message is handled; a pool of
// one thread has no one to keep away, so its events stay armed and it takes no lock per message.
class Server : public Connector {
public:
    // runtimeDir: where the endpoints live. onFirstEndpoint: run once we listen, outside our lock
    // (it starts the serving threads).
    Server(ExportTable& exports, DescriptorCloser& closer, RuntimeDirSource runtimeDir,
           std::function<void()> onFirstEndpoint);
    // Removes our socket file (a transport of the process's lifetime leaves that to exit).
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Whether we listen, under endpointName(), which never changes once we do.
    bool listening() const { return mListening.load(std::memory_order_acquire); }
    // Empty until the transport exports an object (or serves as the manager).
    const std::string& endpointName() const;
    // Starts listening as "p<pid>-<random>" unless already listening.
    status_t ensureEndpoint();
    // Listens on the manager's well-known endpoint and serves object as object 0.
    status_t becomeManager(const sp<BHwBinder>& object);
    // Removes the socket file of our endpoint, once, if this process made it (a forked child
    // that never exec'd shares the exit handlers but not the socket).
    void removeSocketFile();

    // What every connection of this transport shares.
    ConnectionSetup connectionSetup() {
        return {&mBudget, &mExports, &mSerials, &mRuntimeDir, &mCloser};
    }
    // Connects to endpoint, telling it ours (if we have one yet).
    status_t connect(const std::string& endpoint, std::unique_ptr<Connection>* out) override;

    // Serves for good on the calling thread, handing each message to sink; the thread's receives
    // go through spill. oneThread: the pool has no other thread (a second thread that comes
    // anyway waits for good: the first serves everything).
    [[noreturn]] void loop(MessageSink& sink, ReceiveBuffer& spill, bool oneThread);
    // One turn of the loop: waits at most waitMs for connections with something to read (or
    // room for their replies), serves them, and sweeps when a sweep is due (waitsSinceLook is
    // the caller's count of busy waits since the clock was last asked). For a caller that drives
    // the server itself, such as a fuzzer: the loop is this, for good.
    void serveReady(MessageSink& sink, ReceiveBuffer& spill, bool oneThread, int waitMs,
                    int* waitsSinceLook);
    // Sweeps as if the time were now, due or not: a caller that keeps a clock of its own sees
    // each deadline pass without waiting for it.
    void sweepAt(std::chrono::steady_clock::time_point now);

private:
    // A connection we accepted, with what serving it takes.
    struct Served {
        explicit Served(std::unique_ptr<Connection> accepted) : connection(std::move(accepted)) {}
        // What we wait for on it: messages, room for queued replies, or the peer to read the
        // replies it has (it sent another request before reading the last reply, which our own
        // callers never do: serving such a peer would only fill its socket).
        enum class Awaiting { kMessages, kRoom, kReader };

        const std::unique_ptr<Connection> connection;
        const std::chrono::steady_clock::time_point accepted = std::chrono::steady_clock::now();
        // Ended by the sweep (or for a process that is gone) and not closed yet: its serving
        // thread closes it on the hang-up, and it no longer counts against the bound.
        bool ended = false;
        // Held by the serving thread that took it from the event loop, in a pool of several
        // threads. One-shot events already keep others away; the lock makes the hand-over
        // explicit (and visible to tools), and lets the sweep pass over it.
        std::mutex serving;
        Awaiting awaiting = Awaiting::kMessages;
        std::chrono::steady_clock::time_point awaitingSince;
        uint64_t repliesChecked = 0;  // replies sent when we last asked if the peer read them
        bool readerBehind = false;    // a request came before the peer read our last reply
    };

    status_t listenLocked(const std::string& name);
    void acceptPending();
    void serve(MessageSink& sink, ReceiveBuffer& spill, Served* served);
    bool watch(Served* served, int op);
    // Reads and handles what one event brought; false when the connection must go.
    bool serveOne(MessageSink& sink, ReceiveBuffer& spill, Connection* connection);
    void close(Served* served);
    // Whether descriptors pid sent wait to be closed in numbers that stop us reading from it;
    // asked before every message, so the common answer costs a load.
    bool closingTooMany(pid_t pid) const {
        return mCloser.anyPending() && mCloser.pendingFrom(pid) >= kMaxClosingPerPeer;
    }
    // Whether a connection of pid may be accepted now; the caller holds mLock.
    bool admitLocked(pid_t pid);
    // One connection of pid less in its share; the caller holds mLock.
    void releaseShareLocked(pid_t pid);
    // Shuts a connection down for its serving thread to close; the caller holds mLock.
    void endLocked(Served* served, status_t error, const char* why);
    // While crowded, at most once every kCrowdedCheckMs: ends the idle connections of processes
    // that are gone.
    void endConnectionsOfTheGone();
    // Once a sweep interval: ends connections whose message is overdue or that said no hello in
    // time, lets expired references go, and gives the memory of an ended burst back to the
    // system.
    void sweep();

    ExportTable& mExports;
    DescriptorCloser& mCloser;
    const RuntimeDirSource mRuntimeDir;
    const std::function<void()> mOnFirstEndpoint;
    std::mutex mLock;
    // Set before the first wait, by every serving thread alike.
    std::atomic<bool> mOneShot{true};
    // Held for good by the loop of a pool of one thread.
    std::mutex mSoleLoop;
    std::atomic<bool> mListening{false};
    std::string mName;  // set once, before mListening
    std::string mSocketPath;
    pid_t mSocketOwner = 0;
    UniqueFd mListener;
    UniqueFd mEpoll;
    std::map<uint64_t, std::unique_ptr<Served>> mConnections;  // by serial
    std::map<pid_t, size_t> mConnectionsOf;                    // by the pid that connected
    size_t mEnded = 0;  // of mConnections, those ended and not closed yet
    std::chrono::steady_clock::time_point mCrowdedCheck;  // the last look for the gone
    // Known once a connection's hello proved it: the service manager's connections do not count
    // against its share.
    std::atomic<pid_t> mManagerPid{0};
    std::atomic<uint64_t> mSerials{1};
    ByteBudget mBudget{kMaxReassemblyBytes};
    ByteBudget mQueued{kMaxQueuedBytes};
    std::atomic<int64_t> mNextSweep{0};  // steady clock, in milliseconds
};

}  // namespace android::hardware::details
