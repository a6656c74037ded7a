// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <functional>

#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android::hardware {

// Gives local objects and proxies one contract, so a caller holding an sp<IBinder> sends a code
// and a data parcel through transact without knowing which process runs it. Death links and
// attached objects are keyed on the same object. Code that must tell the two kinds apart uses
// localBinder, which BHwBinder overrides, or remoteBinder, which BpHwBinder overrides.
class BHwBinder;
class BpHwBinder;
class Parcel;

// An object that can receive transactions: a local BHwBinder or a BpHwBinder proxy of an object
// in another process.
class IBinder : public virtual RefBase {
public:
    enum {
        FIRST_CALL_TRANSACTION = 0x00000001,
        LAST_CALL_TRANSACTION = 0x0effffff,
        // Equal to FIRST_CALL_TRANSACTION but no clash: this goes in the flags argument of
        // transact, the other in code.
        FLAG_ONEWAY = 0x00000001,
    };

    using TransactCallback = std::function<void(Parcel&)>;

    IBinder();

    virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                              TransactCallback callback = nullptr) = 0;

    class DeathRecipient : public virtual RefBase {
    public:
        virtual void binderDied(const wp<IBinder>& who) = 0;
    };

    // A proxy stores the recipient as a wp, so the link does not keep it alive: the caller must
    // hold its own sp for as long as it wants the notice.
    virtual status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                                 uint32_t flags = 0) = 0;
    virtual status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr,
                                   uint32_t flags = 0,
                                   wp<DeathRecipient>* outRecipient = nullptr) = 0;

    virtual bool checkSubclass(const void* subclassID) const;

    typedef void (*object_cleanup_func)(const void* id, void* obj, void* cleanupCookie);
    virtual void attachObject(const void* objectID, void* object, void* cleanupCookie,
                              object_cleanup_func func) = 0;
    virtual void* findObject(const void* objectID) const = 0;
    virtual void detachObject(const void* objectID) = 0;

    virtual BHwBinder* localBinder();
    virtual BpHwBinder* remoteBinder();

protected:
    // Protected because the reference count ends the object's life: holders drop their sp instead
    // of calling delete.
    virtual ~IBinder();
};

}  // namespace android::hardware
