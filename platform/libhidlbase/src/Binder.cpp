// SPDX-License-Identifier: Apache-2.0
#include <hwbinder/Binder.h>
#include <hwbinder/Parcel.h>

#include "AttachedObjects.h"

namespace android::hardware {

BHwBinder::BHwBinder() : mObjects(std::make_unique<details::AttachedObjects>()) {}

BHwBinder::~BHwBinder() = default;

// The one keeper of the reply rules, for local and remote callers alike: the reply reaches the
// callback at most once, when the handler hands it over, or once the handler has returned OK
// without doing so.
status_t BHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                             TransactCallback callback) {
    if (reply == nullptr) {
        // The handler writes its reply somewhere even when the caller keeps none.
        Parcel local;
        return transact(code, data, &local, flags, std::move(callback));
    }
    bool replied = false;
    // Made in place as the handler's argument: no move of it, nor an empty one to destroy.
    status_t status = onTransact(code, data, reply, flags, [&](Parcel& parcel) {
        if (replied) return;
        replied = true;
        if (callback) callback(parcel);
    });
    if (status == OK && !replied && callback) callback(*reply);
    return status;
}

status_t BHwBinder::onTransact(uint32_t /*code*/, const Parcel& /*data*/, Parcel* /*reply*/,
                               uint32_t /*flags*/, TransactCallback /*callback*/) {
    return UNKNOWN_TRANSACTION;
}

status_t BHwBinder::linkToDeath(const sp<DeathRecipient>& /*recipient*/, void* /*cookie*/,
                                uint32_t /*flags*/) {
    return INVALID_OPERATION;
}

status_t BHwBinder::unlinkToDeath(const wp<DeathRecipient>& /*recipient*/, void* /*cookie*/,
                                  uint32_t /*flags*/, wp<DeathRecipient>* /*outRecipient*/) {
    return INVALID_OPERATION;
}

void BHwBinder::attachObject(const void* objectID, void* object, void* cleanupCookie,
                             object_cleanup_func func) {
    mObjects->attach(objectID, object, cleanupCookie, func);
}

void* BHwBinder::findObject(const void* objectID) const {
    return mObjects->find(objectID);
}

void BHwBinder::detachObject(const void* objectID) {
    mObjects->detach(objectID);
}

BHwBinder* BHwBinder::localBinder() {
    return this;
}

int BHwBinder::getMinSchedulingPolicy() {
    return mSchedPolicy;
}

int BHwBinder::getMinSchedulingPriority() {
    return mSchedPriority;
}

void BHwBinder::setMinSchedulingPolicy(int policy, int priority) {
    mSchedPolicy = policy;
    mSchedPriority = priority;
}

bool BHwBinder::isRequestingSid() {
    return mRequestingSid;
}

void BHwBinder::setRequestingSid(bool requestSid) {
    mRequestingSid = requestSid;
}

BpHwRefBase::BpHwRefBase(const sp<IBinder>& o) : mRemote(o) {}

BpHwRefBase::~BpHwRefBase() = default;

void BpHwRefBase::onFirstRef() {}

void BpHwRefBase::onLastStrongRef(const void* /*id*/) {}

bool BpHwRefBase::onIncStrongAttempted(uint32_t /*flags*/, const void* /*id*/) {
    return false;
}

}  // namespace android::hardware
