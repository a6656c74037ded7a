// SPDX-License-Identifier: Apache-2.0
#include "Proxies.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <chrono>

namespace android::hardware::details {

namespace {

// The eventfd's key in the epoll set; connection serials start at 1.
constexpr uint64_t kWakeKey = 0;
// Events beyond the sixteenth stay ready in the kernel and come with the next wait, after the
// outboxes have had their turn.
constexpr int kEventsPerWake = 16;

}  // namespace

ProxyTable::ProxyTable(Connector& connector, ProxyCalls& calls)
    : mConnector(connector),
      mCalls(calls),
      mEpoll(epoll_create1(EPOLL_CLOEXEC)),
      mWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeKey;
    epoll_ctl(mEpoll.get(), EPOLL_CTL_ADD, mWake.get(), &event);
}

void ProxyTable::installLocked(const std::string& endpoint, std::unique_ptr<Connection>* link) {
    if (*link == nullptr || mLinks.count(endpoint)) return;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    // The key is the serial rather than a pointer: an event that outlives its link then finds no
    // entry in mLinkEndpoints, instead of freed memory.
    event.data.u64 = (*link)->serial();
    // On failure the connection stays with the caller and no link is recorded, so obtain() goes on
    // to make a dead proxy.
    if (epoll_ctl(mEpoll.get(), EPOLL_CTL_ADD, (*link)->fd(), &event) != 0) return;
    (*link)->queueEverything(&mQueued);
    mLinkEndpoints[(*link)->serial()] = endpoint;
    mLinks[endpoint].connection = std::move(*link);
    startWatchingLocked();
}

// Needs mLock held, so that two threads cannot both start a watcher. The thread is detached and
// watch() has no exit, so the table must live as long as the process.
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
    // One-shot, since a hung-up socket may stay open while a call still uses it, and would
    // otherwise end every wait of the watcher at once.
    event.events = EPOLLRDHUP | EPOLLONESHOT;
    event.data.u64 = connection.serial();
    if (epoll_ctl(mEpoll.get(), EPOLL_CTL_ADD, connection.fd(), &event) != 0) return;
    // Recorded after the registration but under the same lock: watch() takes mLock to look a key
    // up, so an event that fires at once still finds this entry and is not taken for a link's.
    mCallWatches[connection.serial()] = {owner, endpoint};
    startWatchingLocked();
}

void ProxyTable::unwatchCallConnection(uint64_t serial) {
    // Its descriptor leaves the epoll set when it is closed.
    std::lock_guard<std::mutex> lock(mLock);
    mCallWatches.erase(serial);
}

void ProxyTable::callPeerGone(uint64_t serial) {
    // Moved out under the lock and used after it, so that drop() runs without mLock, which
    // unwatchCallConnection() takes too.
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

void ProxyTable::queueLocked(const std::string& endpoint, Kind kind, uint64_t id) {
    auto link = mLinks.find(endpoint);
    // A count that cannot be delivered dies with the link, which gives back all counts anyway.
    if (link == mLinks.end()) return;
    link->second.outbox.emplace_back(kind, id);
    // One wake serves a whole batch: three counts queued before the watcher runs cost a single
    // write. sendOutboxes() clears the flag under the lock it takes the outboxes with, so no count
    // is left behind without a wake.
    if (!mWakePending) {
        mWakePending = true;
        eventfd_write(mWake.get(), 1);
    }
}

sp<BpHwBinder> ProxyTable::makeLocked(const std::string& endpoint, uint64_t id, bool transferred) {
    auto link = mLinks.find(endpoint);
    const bool reachable = link != mLinks.end();
    const bool counted = transferred && id != 0 && reachable;
    // The last argument is the serial of the link the count is taken on; 0, which no connection
    // has, means there is no count to release later.
    sp<BpHwBinder> proxy =
            new BpHwBinder(*this, endpoint, id, counted ? link->second.connection->serial() : 0);
    if (!reachable) proxy->mDead = true;
    if (counted) queueLocked(endpoint, Kind::kTake, id);
    mProxies[std::make_pair(endpoint, id)] = proxy;
    return proxy;
}

// Takes at most two rounds. The first looks for a live proxy or an existing link; failing both, it
// connects without the lock. The second looks again, because another thread may have made either
// meanwhile, and then returns a proxy whether or not there is a link.
sp<IBinder> ProxyTable::obtain(const std::string& endpoint, uint64_t id, bool transferred) {
    const auto key = std::make_pair(endpoint, id);
    std::unique_ptr<Connection> link;  // one made in vain is closed after the lock
    for (bool connected = false;; connected = true) {
        sp<BpHwBinder> stale;  // released after the lock: its destructor comes back here
        {
            std::lock_guard<std::mutex> lock(mLock);
            auto known = mProxies.find(key);
            if (known != mProxies.end()) {
                stale = known->second.promote();
                if (stale != nullptr && !stale->isDead()) {
                    if (transferred && id != 0) queueLocked(endpoint, Kind::kDrop, id);
                    return stale;
                }
            }
            installLocked(endpoint, &link);
            if (mLinks.count(endpoint) || connected) return makeLocked(endpoint, id, transferred);
        }
        // Without the lock: a peer whose backlog is full holds up only the thread that needs
        // its link. One that cannot be reached leaves no link, and its proxy is born dead.
        mConnector.connect(endpoint, &link);
    }
}

void ProxyTable::forget(BpHwBinder* proxy) {
    std::lock_guard<std::mutex> lock(mLock);
    auto known = mProxies.find(std::make_pair(proxy->mEndpoint, proxy->mId));
    // The entry may already belong to a newer proxy, which obtain() put there once this one could
    // no longer be promoted; that one must stay.
    if (known != mProxies.end() && known->second.unsafe_get() == proxy) mProxies.erase(known);
    // A count taken on a link that has ended was given back with it.
    auto link = mLinks.find(proxy->mEndpoint);
    // Serials tell a link from its successor. A proxy counted on link 5 whose endpoint is now
    // reached by link 9 sends no release, since link 9 never carried its take.
    if (proxy->mCountLink != 0 && link != mLinks.end() &&
        link->second.connection->serial() == proxy->mCountLink) {
        queueLocked(proxy->mEndpoint, Kind::kRelease, proxy->mId);
    }
}

pid_t ProxyTable::hostPid(const BpHwBinder& proxy) {
    std::lock_guard<std::mutex> lock(mLock);
    auto link = mLinks.find(proxy.mEndpoint);
    return link == mLinks.end() ? -1 : link->second.connection->pid();
}

void ProxyTable::endpointDied(uint64_t serial) {
    // Declared outside the lock's scope: dropping the last reference to a proxy runs forget(),
    // which takes mLock, and reportDeath() is called without it too.
    std::vector<sp<BpHwBinder>> dead;
    std::unique_ptr<Connection> link;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto name = mLinkEndpoints.find(serial);
        if (name == mLinkEndpoints.end()) return;
        std::string endpoint = name->second;
        mLinkEndpoints.erase(name);
        link = std::move(mLinks[endpoint].connection);
        mLinks.erase(endpoint);
        epoll_ctl(mEpoll.get(), EPOLL_CTL_DEL, link->fd(), nullptr);
        // Keys sort by endpoint, then id, so an endpoint's proxies are adjacent. With keys (a,3),
        // (b,0), (b,7), (c,1), the death of b starts at (b,0) and stops at (c,1).
        for (auto it = mProxies.lower_bound(std::make_pair(endpoint, uint64_t{0}));
             it != mProxies.end() && it->first.first == endpoint; ++it) {
            if (sp<BpHwBinder> proxy = it->second.promote(); proxy != nullptr) {
                dead.push_back(std::move(proxy));
            }
        }
    }
    mStalling.erase(serial);
    for (const sp<BpHwBinder>& proxy : dead) proxy->reportDeath();
}

void ProxyTable::armForRoom(Link& link, bool room) {
    if (link.waitsForRoom == room) return;
    link.waitsForRoom = room;
    epoll_event event{};
    // EPOLLOUT is asked for only while something is queued; a socket with room would otherwise
    // wake the watcher without pause.
    event.events = EPOLLIN | EPOLLRDHUP | (room ? uint32_t{EPOLLOUT} : 0);
    event.data.u64 = link.connection->serial();
    epoll_ctl(mEpoll.get(), EPOLL_CTL_MOD, link.connection->fd(), &event);
    if (room) {
        mStalling.insert(link.connection->serial());
    } else {
        mStalling.erase(link.connection->serial());
    }
}

void ProxyTable::linkEvent(uint64_t serial, uint32_t events) {
    Link* link;
    {
        // Only this thread removes links, so the one found stays while it is used.
        std::lock_guard<std::mutex> lock(mLock);
        // Not found when the link has ended since the event was collected, or when the key is that
        // of a call connection unwatched in between; such events are ignored.
        auto name = mLinkEndpoints.find(serial);
        if (name == mLinkEndpoints.end()) return;
        link = &mLinks[name->second];
    }
    Connection& connection = *link->connection;
    bool gone = (events & (EPOLLHUP | EPOLLRDHUP | EPOLLERR)) != 0;
    // Owners send nothing on a control connection; whatever comes is read and dropped.
    if (!gone && (events & EPOLLIN) != 0) gone = !connection.discardAvailable(mDiscarded);
    if (!gone && (events & EPOLLOUT) != 0) {
        gone = connection.flushQueued() != OK;
        if (!gone) armForRoom(*link, connection.hasQueued());
    }
    if (gone) endpointDied(serial);
}

void ProxyTable::sendOutboxes() {
    std::vector<std::pair<Link*, std::vector<Count>>> batches;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mWakePending = false;
        for (auto& [endpoint, link] : mLinks) {
            if (!link.outbox.empty()) batches.emplace_back(&link, std::move(link.outbox));
            link.outbox.clear();
        }
    }
    for (auto& [link, counts] : batches) {
        Connection& connection = *link->connection;
        bool gone = false;
        // Never waits: what does not fit waits in the connection's queue, within its budget.
        for (const auto& [kind, id] : counts) {
            // Assigns the result of the comparison, not the status. After a failure the rest of
            // the batch is dropped, as its counts end with the link.
            if ((gone = connection.sendSimple(kind, id, OK, 0) != OK)) break;
        }
        if (gone) {
            // Destroys the connection and its Link, so neither may be touched afterwards. The
            // other batches' pointers stay valid, as erasing from a std::map leaves its other
            // elements in place.
            endpointDied(connection.serial());
        } else {
            armForRoom(*link, connection.hasQueued());
        }
    }
}

// Returns the timeout for the next epoll_wait: -1, no limit, when no link has queued counts, else
// the time until the first could reach the stall limit. With a limit of 5000 ms, a link that has
// waited 4200 ms gives 800.
int ProxyTable::endStalledLinks() {
    if (mStalling.empty()) return -1;
    const auto now = std::chrono::steady_clock::now();
    const auto stall = std::chrono::milliseconds(kReplyStallMs);
    // Collected first, because endpointDied() erases from mStalling, which the loop is walking.
    std::vector<uint64_t> stalled;
    auto next = stall;
    for (uint64_t serial : mStalling) {
        Link* link;
        {
            std::lock_guard<std::mutex> lock(mLock);
            auto name = mLinkEndpoints.find(serial);
            if (name == mLinkEndpoints.end()) continue;
            link = &mLinks[name->second];
        }
        const auto waited = now - link->connection->queuedSince();
        if (waited >= stall) {
            link->connection->end(TIMED_OUT, "counts it does not read");
            stalled.push_back(serial);
        } else {
            // Rounded up: 0.4 ms left becomes 1, not 0, which would make the watcher spin until
            // the limit is reached.
            next = std::min(next, std::chrono::ceil<std::chrono::milliseconds>(stall - waited));
        }
    }
    for (uint64_t serial : stalled) endpointDied(serial);
    return mStalling.empty() ? -1 : static_cast<int>(next.count());
}

void ProxyTable::watch() {
    epoll_event events[kEventsPerWake];
    int waitMs = -1;
    for (;;) {
        // A failed or interrupted wait returns -1: the event loop is skipped, but outboxes and
        // stalled links are still seen to.
        const int ready = epoll_wait(mEpoll.get(), events, kEventsPerWake, waitMs);
        for (int i = 0; i < ready; ++i) {
            const uint64_t key = events[i].data.u64;
            if (key == kWakeKey) {
                eventfd_t ignored;
                // Resets the counter, or the eventfd would stay readable and end each wait at
                // once.
                eventfd_read(mWake.get(), &ignored);
                continue;
            }
            bool callWatch;
            {
                std::lock_guard<std::mutex> lock(mLock);
                callWatch = mCallWatches.count(key) != 0;
            }
            if (callWatch) {
                callPeerGone(key);
            } else {
                linkEvent(key, events[i].events);
            }
        }
        sendOutboxes();
        waitMs = endStalledLinks();
    }
}

}  // namespace android::hardware::details
