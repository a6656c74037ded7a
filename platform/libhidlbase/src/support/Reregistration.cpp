// SPDX-License-Identifier: Apache-2.0
#define LOG_TAG "HidlServiceManagement"

#include "support/Reregistration.h"

#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/ProcessState.h>
#include <hwbinder/RuntimeDirectory.h>
#include <log/log.h>

namespace android::hardware::details {

using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::IServiceManager;
using ::android::hidl::manager::V1_0::IServiceNotification;

namespace {

// Besides the directory's events, look again this often: a manager that took over a stale
// socket may be bound and not yet listening when its event comes.
constexpr int kLookAgainMs = 1000;
// The calls of a registration made again: a new manager that is stopped must not hold the
// waiting thread for good (it then waits for the next manager).
constexpr int kCallTimeoutMs = 5000;

struct Service {
    std::string name;
    sp<IBase> service;
};

struct Listener {
    std::string fqName;
    std::string name;
    sp<IServiceNotification> callback;
};

// Waits for something to be created in the runtime directory, at most kLookAgainMs.
class DirectoryWatch {
public:
    DirectoryWatch() : mFd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        std::string dir;
        if (mFd >= 0 && getRuntimeDirectory(&dir) == OK) {
            inotify_add_watch(mFd, dir.c_str(), IN_CREATE | IN_MOVED_TO);
        }
    }
    ~DirectoryWatch() {
        if (mFd >= 0) close(mFd);
    }
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    void wait() {
        if (mFd < 0) {
            usleep(kLookAgainMs * 1000);
            return;
        }
        pollfd ready{mFd, POLLIN, 0};
        if (poll(&ready, 1, kLookAgainMs) == 1) {
            char events[4096];
            while (read(mFd, events, sizeof(events)) > 0) {
            }
        }
    }

private:
    int mFd;
};

class Reregistration : public IBinder::DeathRecipient {
public:
    static Reregistration& instance() {
        static Reregistration* record = [] {
            auto* made = new Reregistration();
            made->incStrong(nullptr);  // lives for the process: death notices may come at exit
            return made;
        }();
        return *record;
    }

    void remember(const sp<IBinder>& manager, ManagerFromBinder reach, const Service& service) {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mReach = reach;
            bool known = false;
            for (const Service& s : mServices) {
                known = known || (s.name == service.name && s.service == service.service);
            }
            if (!known) mServices.push_back(service);
        }
        watch(manager);
    }

    void remember(const sp<IBinder>& manager, ManagerFromBinder reach, const Listener& listener) {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mReach = reach;
            bool known = false;
            for (const Listener& l : mListeners) {
                known = known || (l.fqName == listener.fqName && l.name == listener.name &&
                                  l.callback == listener.callback);
            }
            if (!known) mListeners.push_back(listener);
        }
        watch(manager);
    }

    void binderDied(const wp<IBinder>& who) override {
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (who.unsafe_get() != mManager.get()) return;  // one replaced already
            mManager = nullptr;
            if (mWaiting) return;
            mWaiting = true;
        }
        std::thread([this] { registerAgain(); }).detach();
    }

private:
    Reregistration() = default;

    // Links to the manager's death once per manager.
    void watch(const sp<IBinder>& manager) {
        if (manager == nullptr || manager->remoteBinder() == nullptr) return;
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (mManager == manager) return;
            mManager = manager;
        }
        if (manager->linkToDeath(this) != OK) binderDied(manager);
    }

    // On a thread of its own, until a new manager took everything again.
    void registerAgain() {
        std::vector<Service> services;
        std::vector<Listener> listeners;
        ManagerFromBinder reach;
        {
            std::lock_guard<std::mutex> lock(mLock);
            services = mServices;
            listeners = mListeners;
            reach = mReach;
        }
        fprintf(stderr,
                "The service manager died: waiting for a new one to register %zu services and "
                "%zu listeners of this process again\n",
                services.size(), listeners.size());
        IPCThreadState::self()->setCallTimeout(kCallTimeoutMs);
        DirectoryWatch directory;
        for (;;) {
            sp<IBinder> binder = ProcessState::self()->getContextObject(nullptr);
            sp<IServiceManager> manager = binder != nullptr ? reach(binder) : nullptr;
            if (manager != nullptr && tellAgain(manager, services, listeners)) {
                watch(binder);
                std::lock_guard<std::mutex> lock(mLock);
                // Unless this one died meanwhile too: then it is the next one's turn.
                if (mManager != nullptr) {
                    mWaiting = false;
                    return;
                }
            }
            directory.wait();
        }
    }

    // False when the manager did not answer: it went too, or is not serving yet.
    static bool tellAgain(const sp<IServiceManager>& manager, const std::vector<Service>& services,
                          const std::vector<Listener>& listeners) {
        for (const Service& s : services) {
            Return<bool> added = manager->add(s.name, s.service);
            if (!added.isOk() &&
                added.getStatus().exceptionCode() == Status::EX_TRANSACTION_FAILED) {
                return false;
            }
            if (!added.isOk() || !static_cast<bool>(added)) {
                ALOGE("cannot register %s again: %s", s.name.c_str(),
                      added.isOk() ? "the service manager refused" : added.description().c_str());
            }
        }
        for (const Listener& l : listeners) {
            Return<bool> armed = manager->registerForNotifications(l.fqName, l.name, l.callback);
            if (!armed.isOk() &&
                armed.getStatus().exceptionCode() == Status::EX_TRANSACTION_FAILED) {
                return false;
            }
        }
        fprintf(stderr, "Registered %zu services and %zu listeners with the new service manager\n",
                services.size(), listeners.size());
        return true;
    }

    std::mutex mLock;
    std::vector<Service> mServices;
    std::vector<Listener> mListeners;
    sp<IBinder> mManager;  // the one linked to
    ManagerFromBinder mReach = nullptr;
    bool mWaiting = false;
};

}  // namespace

void rememberService(const sp<IBinder>& manager, ManagerFromBinder reach, const std::string& name,
                     const sp<IBase>& service) {
    Reregistration::instance().remember(manager, reach, Service{name, service});
}

void rememberListener(const sp<IBinder>& manager, ManagerFromBinder reach,
                      const std::string& fqName, const std::string& name,
                      const sp<IServiceNotification>& callback) {
    Reregistration::instance().remember(manager, reach, Listener{fqName, name, callback});
}

}  // namespace android::hardware::details
