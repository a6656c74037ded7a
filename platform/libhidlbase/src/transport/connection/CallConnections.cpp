// SPDX-License-Identifier: Apache-2.0
#include "CallConnections.h"

#include <vector>

namespace android::hardware::details {

// Keeps one connection per endpoint in a map guarded by a lock. Entries are taken out under the
// lock, but the table's reference is let go only after it is released, so a close never runs while
// others wait for the map. clear() and add() tell the watcher about what they removed; drop()
// leaves that to its caller.
CallConnections::~CallConnections() {
    clear();
}

void CallConnections::clear() {
    std::map<std::string, std::shared_ptr<Connection>> closed;  // closed after the lock
    {
        std::lock_guard<std::mutex> lock(mLock);
        closed.swap(mByEndpoint);
    }
    for (const auto& [endpoint, connection] : closed) {
        mWatcher.unwatchCallConnection(connection->serial());
    }
}

std::shared_ptr<Connection> CallConnections::find(const std::string& endpoint) {
    std::lock_guard<std::mutex> lock(mLock);
    auto found = mByEndpoint.find(endpoint);
    return found == mByEndpoint.end() ? nullptr : found->second;
}

void CallConnections::add(const std::string& endpoint, std::shared_ptr<Connection> connection) {
    std::shared_ptr<Connection> replaced;  // closed after the lock
    {
        std::lock_guard<std::mutex> lock(mLock);
        replaced = std::exchange(mByEndpoint[endpoint], std::move(connection));
    }
    if (replaced != nullptr) mWatcher.unwatchCallConnection(replaced->serial());
}

void CallConnections::drop(const std::string& endpoint, uint64_t serial) {
    // Declared ahead of the guard: locals are destroyed in reverse order, so the unlock comes
    // first.
    std::shared_ptr<Connection> dropped;  // closed after the lock
    std::lock_guard<std::mutex> lock(mLock);
    auto found = mByEndpoint.find(endpoint);
    if (found == mByEndpoint.end() || found->second->serial() != serial) return;
    dropped = std::move(found->second);
    mByEndpoint.erase(found);
}

}  // namespace android::hardware::details
