// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/BpHwBinder.h>
#include <hwbinder/Parcel.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ProxyOwner.h"
#include "transport/connection/CallConnections.h"
#include "transport/connection/Connection.h"
#include "transport/connection/Connector.h"

namespace android::hardware::details {

// One proxy per (endpoint, id) in this transport, and one control connection per remote
// endpoint. The control connection carries our reference counts to the owner, and its end is how
// we learn that the owner died: a watcher thread then tells every proxy of that endpoint.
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

    status_t linkLocked(const std::string& endpoint);
    void startWatchingLocked();
    void sendLocked(const std::string& endpoint, Kind kind, uint64_t id);
    void watch();
    void endpointDied(uint64_t serial);
    void callPeerGone(uint64_t serial);

    Connector& mConnector;
    ProxyCalls& mCalls;
    std::mutex mLock;
    std::map<std::pair<std::string, uint64_t>, wp<BpHwBinder>> mProxies;
    std::map<std::string, std::unique_ptr<Connection>> mLinks;
    std::map<uint64_t, std::string> mLinkEndpoints;  // by connection serial
    std::map<uint64_t, CallWatch> mCallWatches;      // by connection serial
    UniqueFd mEpoll;
    bool mWatching = false;
};

}  // namespace android::hardware::details
