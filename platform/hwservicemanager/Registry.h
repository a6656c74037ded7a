// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hwbinder/IBinder.h>

namespace android::hidl::manager::implementation {

using ::android::hardware::IBinder;
using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::IServiceManager;
using ::android::hidl::manager::V1_0::IServiceNotification;

// The manager's tables: services by (interface, instance) and the listeners waiting for them.
// Not thread-safe: the manager holds its lock around every use.
class Registry {
public:
    using Key = std::pair<std::string, std::string>;  // fqName, instance

    // Each registration and listener counts against the quota of the process that asked for it
    // and of the process that hosts its object (which keeps it alive): processes that come and
    // go gain nothing by registering an object of one that stays.
    struct Registration {
        sp<IBase> service;
        sp<IBinder> binder;  // what keeps it registered: the registration goes when it dies
        pid_t pid;           // that registered it
        pid_t host;          // that hosts the object
    };

    struct Listener {
        std::string fqName;
        std::string instance;  // empty: every instance
        sp<IServiceNotification> callback;
        sp<IBinder> binder;
        pid_t pid;
        pid_t host;
    };

    // What went with a binder whose process died.
    struct Dropped {
        pid_t pid = 0;
        size_t registrations = 0;
        size_t listeners = 0;
    };

    // Registers under each descriptor, replacing what was there; answers the binders that were
    // replaced.
    std::vector<sp<IBinder>> add(const std::vector<std::string>& chain, const std::string& instance,
                                 const Registration& registration);
    sp<IBase> get(const std::string& fqName, const std::string& instance) const;
    // A registration of another process than pid that the chain would replace, with the first
    // interface it holds; one per binder. IBase is left out: every service has it, and a later
    // one takes it over.
    struct Holder {
        std::string fqName;
        Registration registration;
    };
    std::vector<Holder> heldByOthers(const std::vector<std::string>& chain,
                                     const std::string& instance, pid_t pid) const;
    // Names of the chain that are not registered yet, and those not charged to pid yet.
    size_t freshNames(const std::vector<std::string>& chain, const std::string& instance) const;
    size_t freshNamesOf(const std::vector<std::string>& chain, const std::string& instance,
                        pid_t pid) const;
    // Those charged to pid: registered by it, or of an object it hosts.
    size_t registrationsOf(pid_t pid) const;
    // Those that binder keeps.
    size_t registrationsBy(const IBinder* binder) const;
    size_t size() const { return mServices.size(); }
    const std::map<Key, Registration>& services() const { return mServices; }

    // Whether the same callback already waits for the same name.
    bool hasListener(const Listener& listener) const;
    void addListener(const Listener& listener);
    size_t listenerCount() const { return mListeners.size(); }
    // Those charged to pid, as registrations are.
    size_t listenersOf(pid_t pid) const;
    // The listeners waiting for (fqName, instance).
    std::vector<Listener> listenersFor(const std::string& fqName,
                                       const std::string& instance) const;
    // The registrations a new listener for (fqName, instance) is told of at once.
    std::vector<Key> matching(const std::string& fqName, const std::string& instance) const;

    // Drops every registration and listener kept by the binder.
    Dropped drop(const IBinder* binder);
    // Whether any registration or listener is kept by the binder.
    bool uses(const IBinder* binder) const;

private:
    std::map<Key, Registration> mServices;
    std::vector<Listener> mListeners;
};

}  // namespace android::hidl::manager::implementation
