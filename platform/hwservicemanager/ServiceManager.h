// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hidl/Status.h>
#include <hwbinder/Binder.h>
#include <hwbinder/IBinder.h>

#include "Registry.h"
#include "StaleSockets.h"

namespace android::hidl::manager::implementation {

using ::android::hardware::BHwBinder;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;

// The service manager: keeps the registry, watches every registrant and listener for death,
// and serves only callers of its own uid or root.
class ServiceManager : public IServiceManager {
public:
    // runtimeDir: where the sockets of processes that died are removed; empty for none.
    explicit ServiceManager(std::string runtimeDir = {});

    Return<sp<IBase>> get(const hidl_string& fqName, const hidl_string& name) override;
    Return<bool> add(const hidl_string& name, const sp<IBase>& service) override;
    Return<void> list(list_cb _hidl_cb) override;
    Return<void> listByInterface(const hidl_string& fqName, listByInterface_cb _hidl_cb) override;
    Return<bool> registerForNotifications(const hidl_string& fqName, const hidl_string& name,
                                          const sp<IServiceNotification>& callback) override;
    Return<void> debugDump(debugDump_cb _hidl_cb) override;
    // This process's pid, as a device's manager answers.
    Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb) override;

    // Registers the manager itself as "default" under its chain, as a device's manager is, with
    // the binder that serves it (object 0: a look-up answers the manager peers already reach).
    // No peer keeps that entry, so no peer's quota counts it, and it never dies.
    bool addSelf(const sp<BHwBinder>& binder);

    // Called when the process behind a watched binder dies.
    void onBinderDied(const IBinder* binder);

private:
    class DeathWatcher;

    // Every registration, as make(key, registration) makes it, under the lock.
    template <typename T, typename Make>
    std::vector<T> eachRegistration(Make make);
    // The chain the service reports, when every descriptor in it is a valid name.
    bool askChain(const sp<IBase>& service, std::vector<std::string>* chain);
    // Links to the binder's death (once), then runs insert under the lock unless the binder
    // died meanwhile. False when it is dead or insert refuses.
    template <typename Insert>
    bool insertWatched(const sp<IBinder>& binder, Insert insert);
    // With mWatchLock: links once; false (having dropped what it kept) when it is dead.
    bool watchLocked(const sp<IBinder>& binder);
    // Stops watching a binder that keeps nothing registered any more.
    void releaseIfUnused(const sp<IBinder>& binder);
    struct Notification {
        std::string fqName;
        std::string instance;
        bool preexisting;
        sp<IServiceNotification> callback;
        pid_t pid;  // of the listener
    };
    void notify(const std::vector<Notification>& notifications);

    std::unique_ptr<SocketSweeper> mSweeper;  // none without a runtime directory
    std::mutex mLock;  // the registry, mWatched and mOwnBinder; never held across a call out
    Registry mRegistry;
    const IBinder* mOwnBinder = nullptr;  // what addSelf registered
    std::map<const IBinder*, sp<IBinder>> mWatched;  // held, so no address is reused
    std::mutex mWatchLock;  // orders the link/unlink sequences of one binder
    sp<DeathWatcher> mDeathWatcher;
};

}  // namespace android::hidl::manager::implementation
