// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/IBinder.h>

#include <memory>

namespace android::hardware {

namespace details {
class AttachedObjects;
}  // namespace details

// A local object. transact() runs onTransact in the calling thread; a remote caller's
// transaction runs it on one of this process's serving threads. transact() keeps the reply
// rules: the callback gets the reply at most once, from the handler or, when the handler
// returned OK without handing it over, after it.
class BHwBinder : public IBinder {
public:
    BHwBinder();

    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                      TransactCallback callback = nullptr) final;
    // Death notices are for proxies only: INVALID_OPERATION.
    status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                         uint32_t flags = 0) override;
    status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr,
                           uint32_t flags = 0, wp<DeathRecipient>* outRecipient = nullptr) override;

    void attachObject(const void* objectID, void* object, void* cleanupCookie,
                      object_cleanup_func func) override;
    void* findObject(const void* objectID) const override;
    void detachObject(const void* objectID) override;

    BHwBinder* localBinder() override;

    int getMinSchedulingPolicy();
    int getMinSchedulingPriority();
    void setMinSchedulingPolicy(int policy, int priority);
    bool isRequestingSid();
    void setRequestingSid(bool requestSid);

protected:
    virtual ~BHwBinder();
    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                uint32_t flags = 0, TransactCallback callback = nullptr);

private:
    std::unique_ptr<details::AttachedObjects> mObjects;
    int mSchedPolicy = 0;
    int mSchedPriority = 0;
    bool mRequestingSid = false;
};

// Base of proxies that wrap a binder (BpInterface): keeps the binder for remote().
class BpHwRefBase : public virtual RefBase {
protected:
    explicit BpHwRefBase(const sp<IBinder>& o);
    virtual ~BpHwRefBase();
    virtual void onFirstRef();
    virtual void onLastStrongRef(const void* id);
    virtual bool onIncStrongAttempted(uint32_t flags, const void* id);

public:
    IBinder* remote() const { return mRemote.get(); }

private:
    BpHwRefBase(const BpHwRefBase&) = delete;
    BpHwRefBase& operator=(const BpHwRefBase&) = delete;

    sp<IBinder> mRemote;
};

}  // namespace android::hardware
