// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/IBinder.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace android::hardware {

namespace details {
class AttachedObjects;
class ProxyCalls;
class ProxyOwner;
class ProxyTable;
}  // namespace details

// The proxy of an object in another process. transact() sends the transaction and (unless
// FLAG_ONEWAY) waits for the reply; once the hosting process is gone, every call answers
// DEAD_OBJECT and each linked recipient has been told once.
class BpHwBinder : public IBinder {
public:
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                      TransactCallback callback = nullptr) override;
    status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                         uint32_t flags = 0) override;
    status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr,
                           uint32_t flags = 0, wp<DeathRecipient>* outRecipient = nullptr) override;

    void attachObject(const void* objectID, void* object, void* cleanupCookie,
                      object_cleanup_func func) override;
    void* findObject(const void* objectID) const override;
    void detachObject(const void* objectID) override;

    BpHwBinder* remoteBinder() override;

    bool isDead() const;
    // Host only: the pid of the process that hosts the object, as the kernel names the one that
    // listens on its endpoint (SO_PEERCRED); -1 when it cannot be reached.
    pid_t hostPid() const;

protected:
    virtual ~BpHwBinder();

private:
    friend class details::ProxyTable;

    struct Obituary {
        wp<DeathRecipient> recipient;
        void* cookie;
        uint32_t flags;
    };

    // countLink: the serial of the control connection on which the owner counts a reference for
    // us, to be given back there when we go (the count ends with that connection); 0 for none.
    BpHwBinder(details::ProxyOwner& owner, std::string endpoint, uint64_t id, uint64_t countLink);
    void reportDeath();

    details::ProxyOwner& mOwner;
    details::ProxyCalls& mCalls;
    const std::string mEndpoint;
    const uint64_t mId;
    const uint64_t mCountLink;
    std::unique_ptr<details::AttachedObjects> mObjects;
    mutable std::mutex mLock;
    std::atomic<bool> mDead{false};  // set under mLock, read without it by every call
    std::vector<Obituary> mObituaries;
};

}  // namespace android::hardware
