// SPDX-License-Identifier: Apache-2.0
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/Parcel.h>

#include "AttachedObjects.h"
#include "ProxyOwner.h"

namespace android::hardware {

// Stands in for an object that another endpoint hosts: calls go out through the owner's call
// interface under mEndpoint and mId until reportDeath marks the proxy dead. mLock keeps death and
// registration apart, so a recipient is either in the list that reportDeath takes or its
// linkToDeath answers DEAD_OBJECT. The destructor still calls the owner, which must therefore
// outlive the proxy.
BpHwBinder::BpHwBinder(details::ProxyOwner& owner, std::string endpoint, uint64_t id,
                       uint64_t countLink)
    : mOwner(owner),
      mCalls(owner.calls()),
      mEndpoint(std::move(endpoint)),
      mId(id),
      mCountLink(countLink),
      mObjects(std::make_unique<details::AttachedObjects>()) {}

BpHwBinder::~BpHwBinder() {
    mOwner.forget(this);
}

bool BpHwBinder::isDead() const {
    return mDead.load(std::memory_order_acquire);
}

pid_t BpHwBinder::hostPid() const {
    return mOwner.hostPid(*this);
}

status_t BpHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                              TransactCallback callback) {
    if (isDead()) return DEAD_OBJECT;
    const bool answered = (flags & FLAG_ONEWAY) == 0 && callback;
    // The second pass has a non-null reply and so makes the real call; local lives until the
    // callback has returned.
    if (reply == nullptr && answered) {
        // A reply is kept only where someone reads it: the caller's parcel, or one for its
        // callback.
        Parcel local;
        return transact(code, data, &local, flags, std::move(callback));
    }
    status_t status = mCalls.transact(mEndpoint, mId, code, data, reply, flags);
    // Runs on the caller's thread before transact returns, and not at all when the call failed or
    // was one-way.
    if (status == OK && answered) callback(*reply);
    return status;
}

status_t BpHwBinder::linkToDeath(const sp<DeathRecipient>& recipient, void* cookie,
                                 uint32_t flags) {
    if (recipient == nullptr) return BAD_VALUE;
    std::lock_guard<std::mutex> lock(mLock);
    if (mDead) return DEAD_OBJECT;
    mObituaries.push_back({recipient, cookie, flags});
    return OK;
}

status_t BpHwBinder::unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie,
                                   uint32_t /*flags*/, wp<DeathRecipient>* outRecipient) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mDead) return DEAD_OBJECT;
    for (auto it = mObituaries.begin(); it != mObituaries.end(); ++it) {
        // Removes a single match: a recipient linked twice with the same cookie stays linked once.
        if (it->recipient == recipient && it->cookie == cookie) {
            if (outRecipient != nullptr) *outRecipient = it->recipient;
            mObituaries.erase(it);
            return OK;
        }
    }
    return NAME_NOT_FOUND;
}

void BpHwBinder::reportDeath() {
    // Filled under the lock but told after its release, so that binderDied may call linkToDeath or
    // unlinkToDeath on this proxy without deadlock.
    std::vector<Obituary> obituaries;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // A repeated report stops here, so recipients are told once.
        if (mDead) return;
        mDead.store(true, std::memory_order_release);
        obituaries.swap(mObituaries);
    }
    wp<IBinder> who(this);
    for (const Obituary& obituary : obituaries) {
        // Obituaries hold weak references; a recipient destroyed since it linked is skipped.
        if (sp<DeathRecipient> recipient = obituary.recipient.promote(); recipient != nullptr) {
            recipient->binderDied(who);
        }
    }
}

void BpHwBinder::attachObject(const void* objectID, void* object, void* cleanupCookie,
                              object_cleanup_func func) {
    mObjects->attach(objectID, object, cleanupCookie, func);
}

void* BpHwBinder::findObject(const void* objectID) const {
    return mObjects->find(objectID);
}

void BpHwBinder::detachObject(const void* objectID) {
    mObjects->detach(objectID);
}

BpHwBinder* BpHwBinder::remoteBinder() {
    return this;
}

}  // namespace android::hardware
