// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Connection.h"

namespace android::hardware::details {

// Watches the connections a thread opened for its calls for their peer's hang-up.
class CallWatcher {
public:
    // The connection with that serial is closed or no longer the thread's.
    virtual void unwatchCallConnection(uint64_t serial) = 0;

protected:
    ~CallWatcher() = default;
};

// The connections one thread opened to the endpoints it calls, so that a call costs one send
// and one receive. The thread uses them; the hang-up watcher drops one whose peer has gone, so
// that a long-lived process keeps nothing of processes that came and went. A call in progress
// holds its own reference, so a drop never pulls a connection from under it.
class CallConnections {
public:
    explicit CallConnections(CallWatcher& watcher) : mWatcher(watcher) {}
    ~CallConnections();

    std::shared_ptr<Connection> find(const std::string& endpoint);
    void add(const std::string& endpoint, std::shared_ptr<Connection> connection);
    // Drops the connection to endpoint if it is still the one with that serial.
    void drop(const std::string& endpoint, uint64_t serial);
    // Closes them all; the thread's next call opens a fresh connection.
    void clear();

private:
    CallWatcher& mWatcher;
    std::mutex mLock;
    std::map<std::string, std::shared_ptr<Connection>> mByEndpoint;
};

}  // namespace android::hardware::details
