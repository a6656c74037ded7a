// SPDX-License-Identifier: Apache-2.0
#include "Proxies.h"

#include <sys/epoll.h>

#include <vector>

#include "Limits.h"

namespace android::hardware::details {

ProxyTable::ProxyTable(Connector& connector, ProxyCalls& calls)
    : mConnector(connector), mCalls(calls), mEpoll(epoll_create1(EPOLL_CLOEXEC)) {}

status_t ProxyTable::linkLocked(const std::string& endpoint) {
    if (mLinks.count(endpoint)) return OK;
    std::unique_ptr<Connection> link;
    if (status_t err = mConnector.connect(endpoint, &link); err != OK) return err;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = link->serial();
    if (epoll_ctl(mEpoll.get(), EPOLL_CTL_ADD, link->fd(), &event) != 0) return NO_MEMORY;
    mLinkEndpoints[link->serial()] = endpoint;
    mLinks[endpoint] = std::move(link);
    startWatchingLocked();
    return OK;
}

void ProxyTable::startWatchingLocked() {
    if (mWatching) return;
    mWatching = true;
    std::thread([this] { watch(); }).detach();
}

void ProxyTable::watchCallConnection(const std::shared_ptr<CallConnections>& owner,
                                     const std::string& endpoint, const Connection& connection) {
    std::lock_guard<std::mutex> lock(mLock);
    // Only the hang-up: the replies are the calling thread's to read.
    epoll_event event{};
    event.events = EPOLLRDHUP | EPOLLONESHOT;
    event.data.u64 = connection.serial();
    if (epoll_ctl(mEpoll.get(), EPOLL_CTL_ADD, connection.fd(), &event) != 0) return;
    mCallWatches[connection.serial()] = {owner, endpoint};
    startWatchingLocked();
}

void ProxyTable::unwatchCallConnection(uint64_t serial) {
    // Its descriptor leaves the epoll set when it is closed.
    std::lock_guard<std::mutex> lock(mLock);
    mCallWatches.erase(serial);
}

void ProxyTable::callPeerGone(uint64_t serial) {
    CallWatch watch;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto found = mCallWatches.find(serial);
        if (found == mCallWatches.end()) return;
        watch = std::move(found->second);
        mCallWatches.erase(found);
    }
    if (std::shared_ptr<CallConnections> owner = watch.owner.lock(); owner != nullptr) {
        owner->drop(watch.endpoint, serial);
    }
}

void ProxyTable::sendLocked(const std::string& endpoint, Kind kind, uint64_t id) {
    auto link = mLinks.find(endpoint);
    // A count that cannot be delivered dies with the link, which gives back all counts anyway.
    if (link != mLinks.end()) link->second->sendSimple(kind, id, OK, kReplyStallMs);
}

sp<IBinder> ProxyTable::obtain(const std::string& endpoint, uint64_t id, bool transferred) {
    sp<BpHwBinder> result;
    sp<BpHwBinder> stale;  // released after the lock: its destructor comes back here
    std::lock_guard<std::mutex> lock(mLock);
    auto key = std::make_pair(endpoint, id);
    auto known = mProxies.find(key);
    if (known != mProxies.end()) {
        stale = known->second.promote();
        if (stale != nullptr && !stale->isDead()) {
            if (transferred && id != 0) sendLocked(endpoint, Kind::kDrop, id);
            return stale;
        }
    }
    bool reachable = linkLocked(endpoint) == OK;
    bool counted = transferred && id != 0 && reachable;
    result = new BpHwBinder(*this, endpoint, id, counted);
    if (!reachable) result->mDead = true;
    if (counted) sendLocked(endpoint, Kind::kTake, id);
    mProxies[key] = result;
    return result;
}

void ProxyTable::forget(BpHwBinder* proxy) {
    std::lock_guard<std::mutex> lock(mLock);
    auto known = mProxies.find(std::make_pair(proxy->mEndpoint, proxy->mId));
    if (known != mProxies.end() && known->second.unsafe_get() == proxy) mProxies.erase(known);
    if (proxy->mHoldsCount) sendLocked(proxy->mEndpoint, Kind::kRelease, proxy->mId);
}

void ProxyTable::endpointDied(uint64_t serial) {
    std::vector<sp<BpHwBinder>> dead;
    std::unique_ptr<Connection> link;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto name = mLinkEndpoints.find(serial);
        if (name == mLinkEndpoints.end()) return;
        std::string endpoint = name->second;
        mLinkEndpoints.erase(name);
        link = std::move(mLinks[endpoint]);
        mLinks.erase(endpoint);
        epoll_ctl(mEpoll.get(), EPOLL_CTL_DEL, link->fd(), nullptr);
        for (auto it = mProxies.lower_bound(std::make_pair(endpoint, uint64_t{0}));
             it != mProxies.end() && it->first.first == endpoint; ++it) {
            if (sp<BpHwBinder> proxy = it->second.promote(); proxy != nullptr) {
                dead.push_back(std::move(proxy));
            }
        }
    }
    for (const sp<BpHwBinder>& proxy : dead) proxy->reportDeath();
}

void ProxyTable::watch() {
    for (;;) {
        epoll_event event;
        if (epoll_wait(mEpoll.get(), &event, 1, -1) != 1) continue;
        // Copied out: epoll_event is packed, so its 64-bit field may sit unaligned, and the
        // maps below take their keys by reference.
        const uint64_t serial = event.data.u64;
        {
            std::unique_lock<std::mutex> lock(mLock);
            if (mCallWatches.count(serial)) {
                lock.unlock();
                callPeerGone(serial);
                continue;
            }
        }
        bool gone = (event.events & (EPOLLHUP | EPOLLRDHUP | EPOLLERR)) != 0;
        if (!gone) {
            // Owners send nothing on a control connection; whatever comes is read and dropped.
            std::lock_guard<std::mutex> lock(mLock);
            auto name = mLinkEndpoints.find(serial);
            if (name == mLinkEndpoints.end()) continue;
            gone = !mLinks[name->second]->discardAvailable();
        }
        if (gone) endpointDied(serial);
    }
}

}  // namespace android::hardware::details
