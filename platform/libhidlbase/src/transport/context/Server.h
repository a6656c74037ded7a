// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Binder.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Exports.h"
#include "Limits.h"
#include "transport/connection/Connection.h"
#include "transport/connection/MessageSink.h"

namespace android::hardware::details {

// This process's endpoint: the listening socket, the connections accepted on it, and the
// event loop that serving threads share. Each connection is served by one thread at a time:
// a pool of several threads takes one-shot events, re-armed once a message is handled; a pool of
// one thread has no one to keep away, so its events stay armed.
class Server {
public:
    // onFirstEndpoint: run once we listen, outside our lock (it starts the serving threads).
    Server(ExportTable& exports, std::function<void()> onFirstEndpoint);

    // Empty until the process exports an object (or serves as the manager).
    std::string endpointName();
    // Compares without copying the name, for checks made on every call.
    bool hasEndpointName(const std::string& name);
    // Starts listening as "p<pid>-<random>" unless already listening.
    status_t ensureEndpoint();
    // Listens on the manager's well-known endpoint and serves object as object 0.
    status_t becomeManager(const sp<BHwBinder>& object);

    // What every connection of this process shares.
    ConnectionSetup connectionSetup() { return {&mBudget, &mExports}; }
    // Connects to endpoint, telling it ours (if we have one yet).
    status_t connect(const std::string& endpoint, std::unique_ptr<Connection>* out);

    // Serves for good on the calling thread, handing each message to sink. oneThread: the pool
    // has no other thread.
    [[noreturn]] void loop(MessageSink& sink, bool oneThread);

private:
    // A connection we accepted, with what serving it takes.
    struct Served {
        explicit Served(std::unique_ptr<Connection> accepted) : connection(std::move(accepted)) {}
        // What we wait for on it: messages, room for queued replies, or the peer to read the
        // replies it has (it sent another request before reading the last reply, which our own
        // callers never do: serving such a peer would only fill its socket).
        enum class Awaiting { kMessages, kRoom, kReader };

        const std::unique_ptr<Connection> connection;
        // Held by the serving thread that took it from the event loop. One-shot events already
        // keep others away; the lock makes the hand-over explicit (and visible to tools).
        std::mutex serving;
        Awaiting awaiting = Awaiting::kMessages;
        std::chrono::steady_clock::time_point awaitingSince;
        uint64_t repliesChecked = 0;  // replies sent when we last asked if the peer read them
        bool readerBehind = false;    // a request came before the peer read our last reply
    };

    status_t listenLocked(const std::string& name);
    void acceptPending();
    void serve(MessageSink& sink, uint64_t serial);
    bool watch(Served* served, int op);
    // Reads and handles what one event brought; false when the connection must go.
    bool serveOne(MessageSink& sink, Connection* connection);
    void close(uint64_t serial);
    // Once a sweep interval: ends connections whose message is overdue, lets expired references
    // go, and gives the memory of an ended burst back to the system.
    void sweep();

    ExportTable& mExports;
    const std::function<void()> mOnFirstEndpoint;
    std::mutex mLock;
    // Set before the first wait, by every serving thread alike.
    std::atomic<bool> mOneShot{true};
    std::string mName;
    UniqueFd mListener;
    UniqueFd mEpoll;
    std::map<uint64_t, std::unique_ptr<Served>> mConnections;
    ByteBudget mBudget{kMaxReassemblyBytes};
    ByteBudget mQueued{kMaxQueuedBytes};
    std::atomic<int64_t> mNextSweep{0};  // steady clock, in milliseconds
};

}  // namespace android::hardware::details
