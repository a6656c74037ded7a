// SPDX-License-Identifier: Apache-2.0
#include "ThreadCalls.h"

namespace android::hardware::details {

// Picks the connection that an outgoing call of one thread travels on. route() prefers the
// connection of a transaction being served from the same endpoint, then the thread's own kept
// connection, and connects only when neither is usable. forgetIfBroken() removes a connection that
// broke, so that the next route() opens a new one.
ThreadCalls::ThreadCalls(Transport& transport, MessageSink& nested)
    : mTransport(transport),
      mNested(nested),
      mConnections(std::make_shared<CallConnections>(transport.proxies())) {}

ThreadCalls::~ThreadCalls() {
    mConnections->clear();
}

Connection* ThreadCalls::nestedRoute(const std::string& endpoint) const {
    for (auto frame = mFrames.rbegin(); frame != mFrames.rend(); ++frame) {
        if (!frame->replied && !frame->connection->broken() &&
            frame->connection->peerEndpoint() == endpoint) {
            return frame->connection;
        }
    }
    return nullptr;
}

status_t ThreadCalls::route(const std::string& endpoint, std::shared_ptr<Connection>* owned,
                            Connection** out, bool* cached) {
    *cached = false;
    if (!mFrames.empty() && (*out = nestedRoute(endpoint)) != nullptr) return OK;
    if (endpoint == mLastEndpoint) *owned = mLast.lock();
    if (*owned == nullptr) {
        *owned = mConnections->find(endpoint);
        mLastEndpoint = endpoint;
        mLast = *owned;
    }
    if (*owned != nullptr && !(*owned)->broken()) {
        *out = owned->get();
        *cached = true;
        return OK;
    }
    std::unique_ptr<Connection> connection;
    if (status_t err = mTransport.server().connect(endpoint, &connection); err != OK) {
        // Only a timeout keeps its own status; every other reason a connect fails reads as a dead
        // endpoint.
        return err == TIMED_OUT ? err : DEAD_OBJECT;
    }
    *owned = std::move(connection);
    *out = owned->get();
    // Added before it is watched, so that a hang-up noticed at once finds an entry to drop. This
    // also replaces a broken connection still in the table.
    mConnections->add(endpoint, *owned);
    mLastEndpoint = endpoint;
    mLast = *owned;
    mTransport.proxies().watchCallConnection(mConnections, endpoint, **owned);
    return OK;
}

void ThreadCalls::forgetIfBroken(const std::string& endpoint, Connection* connection) {
    if (!connection->broken()) return;
    // Matching by serial leaves a newer connection to the same endpoint in place.
    mConnections->drop(endpoint, connection->serial());
    mTransport.proxies().unwatchCallConnection(connection->serial());
}

void ThreadCalls::closeConnections() {
    mConnections->clear();
}

}  // namespace android::hardware::details
