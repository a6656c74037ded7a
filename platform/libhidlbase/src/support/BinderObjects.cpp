// SPDX-License-Identifier: Apache-2.0
#include <hidl/HidlBinderSupport.h>

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlTransportUtils.h>
#include <hidl/Static.h>
#include <hwbinder/IInterface.h>

#include "support/ServeSettings.h"

namespace android::hardware {

using ::android::hidl::base::V1_0::IBase;

// Ties interface objects to the binders that carry them, for news of a death and for sending an
// object to another process. A death link wraps the interface's recipient in a binder recipient,
// which DeathRecipientList keeps so that unlink can find it again by the recipient inside.
// getOrCreateCachedBinder answers a remote object with its proxy's binder and a local one with a
// stub shared through gBnMap.
hidl_binder_death_recipient::hidl_binder_death_recipient(const sp<hidl_death_recipient>& recipient,
                                                         uint64_t cookie, const sp<IBase>& base)
    : mRecipient(recipient), mCookie(cookie), mBase(base) {}

void hidl_binder_death_recipient::binderDied(const wp<IBinder>& /*who*/) {
    // Only a weak reference is held, so a link does not keep its recipient alive; one that has
    // gone by now is not told.
    sp<hidl_death_recipient> recipient = mRecipient.promote();
    if (recipient != nullptr) recipient->serviceDied(mCookie, mBase);
}

wp<hidl_death_recipient> hidl_binder_death_recipient::getRecipient() {
    return mRecipient;
}

namespace details {

Return<bool> DeathRecipientList::link(IBinder* binder, const sp<hidl_death_recipient>& recipient,
                                      uint64_t cookie, const sp<IBase>& proxy) {
    if (recipient == nullptr || binder == nullptr) return false;
    sp<hidl_binder_death_recipient> link =
            new hidl_binder_death_recipient(recipient, cookie, proxy);
    std::lock_guard<std::mutex> lock(mMutex);
    // A link the binder refuses is not recorded, so the list holds only links that were accepted.
    if (binder->linkToDeath(link) != OK) return false;
    mRecipients.push_back(link);
    return true;
}

Return<bool> DeathRecipientList::unlink(IBinder* binder,
                                        const sp<hidl_death_recipient>& recipient) {
    if (recipient == nullptr || binder == nullptr) return false;
    std::lock_guard<std::mutex> lock(mMutex);
    // Newest first: a recipient linked with cookie 1 and then with cookie 2 loses the link with
    // cookie 2 at the first unlink.
    for (auto it = mRecipients.rbegin(); it != mRecipients.rend(); ++it) {
        if ((*it)->getRecipient() != recipient.get()) continue;
        status_t err = binder->unlinkToDeath(*it);
        // The base of a reverse iterator lies one past its element, so the next one's base is this
        // element. The entry goes even when the binder reports an error.
        mRecipients.erase(std::next(it).base());
        return err == OK;
    }
    return false;
}

}  // namespace details

sp<IBinder> getOrCreateCachedBinder(IBase* ifacePtr) {
    if (ifacePtr == nullptr) return nullptr;
    if (ifacePtr->isRemote()) {
        BpHwRefBase* proxy = details::findProxy(ifacePtr);
        return proxy != nullptr ? sp<IBinder>(proxy->remote()) : nullptr;
    }
    std::string descriptor = details::getDescriptor(ifacePtr);
    if (descriptor.empty()) return nullptr;
    auto& cache = details::gBnMap;
    // Released only after the lock: a stub that dies here leaves the cache, which takes it.
    sp<IBinder> made;
    // Look up and create under one lock, so two threads never make two stubs for one object.
    cache.lock();
    // The cache holds stubs weakly: a stub that has died promotes to null and is made anew below.
    sp<BHwBinder> stub = cache.getLocked(ifacePtr, nullptr).promote();
    if (stub == nullptr) {
        auto construct = details::getBnConstructorMap().get(descriptor, nullptr);
        if (construct) made = construct(static_cast<void*>(ifacePtr));
        stub = made != nullptr ? made->localBinder() : nullptr;
        if (stub != nullptr) {
            // Settings go on before the stub enters the cache, so no other thread can find it
            // without them.
            details::applyServeSettings(ifacePtr, stub.get());
            cache.setLocked(static_cast<const IBase*>(ifacePtr), stub);
        }
    }
    cache.unlock();
    return stub;
}

}  // namespace android::hardware
