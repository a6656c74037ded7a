// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/BpHwBinder.h>
#include <hwbinder/Parcel.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Limits.h"
#include "ProxyOwner.h"
#include "transport/connection/CallConnections.h"
#include "transport/connection/Connection.h"
#include "transport/connection/Connector.h"

namespace android::hardware::details {

// One proxy per (endpoint, id) in this transport, and one control connection per remote
// endpoint. The control connection carries our reference counts to the owner, and its end is how
// we learn that the owner died: a watcher thread then tells every proxy of that endpoint.
//
// Nobody holds the table's lock across a send or a connect: counts wait in their link's outbox
// until the watcher thread sends them, in order, without waiting (what does not fit into the
// socket waits in the connection's queue), and a link that does not drain is ended.
class ProxyTable : public CallWatcher, public ProxyOwner {
public:
    // Connects through connector, which names our endpoint to the owners; the proxies' calls go
    // through calls.
    ProxyTable(Connector& connector, ProxyCalls& calls);

    ProxyCalls& calls() override { return mCalls; }

    // The proxy of (endpoint, id). transferred: the reference arrived in a message with an
    // in-flight count, which a new proxy takes over and an existing one gives back. A proxy of
    // an endpoint that cannot be reached is born dead.
    sp<IBinder> obtain(const std::string& endpoint, uint64_t id, bool transferred);

    void forget(BpHwBinder* proxy) override;
    pid_t hostPid(const BpHwBinder& proxy) override;

    // Watches a connection a thread opened for its calls: once its peer hangs up, it is dropped
    // from its owner (and closed when no call uses it any more).
    void watchCallConnection(const std::shared_ptr<CallConnections>& owner,
                             const std::string& endpoint, const Connection& connection);
    void unwatchCallConnection(uint64_t serial) override;

    static const std::string& endpointOf(const BpHwBinder* proxy) { return proxy->mEndpoint; }
    static uint64_t idOf(const BpHwBinder* proxy) { return proxy->mId; }

private:
    struct CallWatch {
        std::weak_ptr<CallConnections> owner;
        std::string endpoint;
    };
    using Count = std::pair<Kind, uint64_t>;
    // Our control connection to an endpoint. Made by whichever thread first needs it, then
    // used by the watcher thread alone, which also removes it.
    struct Link {
        std::unique_ptr<Connection> connection;
        std::vector<Count> outbox;  // counts for the watcher to send, oldest first
        bool waitsForRoom = false;  // the watcher asked for EPOLLOUT; the watcher's own
    };

    // Takes the link made for endpoint, unless another thread made one meanwhile (then link is
    // left as it is, for the caller to close after the lock).
    void installLocked(const std::string& endpoint, std::unique_ptr<Connection>* link);
    // The proxy of a reachable or unreachable endpoint, with its take queued.
    sp<BpHwBinder> makeLocked(const std::string& endpoint, uint64_t id, bool transferred);
    void queueLocked(const std::string& endpoint, Kind kind, uint64_t id);
    void startWatchingLocked();
    void watch();
    // The watcher's part: a link event, the outboxes, the links that stopped draining.
    void linkEvent(uint64_t serial, uint32_t events);
    void sendOutboxes();
    int endStalledLinks();
    void armForRoom(Link& link, bool room);
    void endpointDied(uint64_t serial);
    void callPeerGone(uint64_t serial);

    Connector& mConnector;
    ProxyCalls& mCalls;
    std::mutex mLock;
    std::map<std::pair<std::string, uint64_t>, wp<BpHwBinder>> mProxies;
    std::map<std::string, Link> mLinks;
    std::map<uint64_t, std::string> mLinkEndpoints;  // by connection serial
    std::map<uint64_t, CallWatch> mCallWatches;      // by connection serial
    UniqueFd mEpoll;
    UniqueFd mWake;  // an eventfd: counts wait in an outbox
    bool mWakePending = false;
    bool mWatching = false;
    // The watcher's own: what its links' queues hold together, and which links have queued
    // counts (by serial).
    ByteBudget mQueued{kMaxQueuedCountBytes};
    std::set<uint64_t> mStalling;
    ReceiveBuffer mDiscarded;  // the watcher's own: what it reads of its links and drops
};

}  // namespace android::hardware::details
