// SPDX-License-Identifier: Apache-2.0
#include "ServiceManager.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>

#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlInternal.h>
#include <hidl/Static.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/IPCThreadState.h>

#include "Limits.h"
#include "Names.h"

namespace android::hidl::manager::implementation {

using ::android::hardware::hidl_vec;
using ::android::hardware::IPCThreadState;
using ::android::hardware::Status;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::DebugInfo;

namespace {

// The uid is that of the transaction the current thread is serving, so this must be asked on that
// thread.
bool callerAllowed() {
    uid_t caller = IPCThreadState::self()->getCallingUid();
    return caller == 0 || caller == getuid();
}

Status refusal() {
    return Status::fromExceptionCode(Status::EX_SECURITY, "the caller's uid may not use this");
}

std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The refusals name what the caller hit, so that its log says why.
Status held(const Registry::Holder& holder, const std::string& instance, pid_t pid) {
    std::string what = holder.fqName + "/" + instance + " is held by pid " +
                       std::to_string(holder.registration.pid);
    fprintf(stderr, "hwservicemanager: refused pid %d: %s\n", pid, what.c_str());
    return Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, what.c_str());
}

// The process that hosts the object behind binder, as the kernel names it; the caller for one of
// our own objects. -1 when its process cannot be reached.
pid_t hostOf(const sp<IBinder>& binder, pid_t caller) {
    ::android::hardware::BpHwBinder* remote = binder->remoteBinder();
    return remote == nullptr ? caller : remote->hostPid();
}

Status overQuota(pid_t pid, const char* what, size_t quota) {
    std::string text = "pid " + std::to_string(pid) + " holds its quota of " +
                       std::to_string(quota) + " " + what;
    fprintf(stderr, "hwservicemanager: refused: %s\n", text.c_str());
    return Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, text.c_str());
}

}  // namespace

// The manager owns the watcher, so the watcher refers back weakly; a strong reference would be a
// cycle that keeps both alive. A notice that comes after the manager is gone finds promote() null
// and does nothing.
class ServiceManager::DeathWatcher : public IBinder::DeathRecipient {
public:
    explicit DeathWatcher(ServiceManager* manager) : mManager(manager) {}
    void binderDied(const wp<IBinder>& who) override {
        sp<ServiceManager> manager = mManager.promote();
        // The pointer serves only as a key to compare with; onBinderDied never dereferences it, so
        // it need not refer to a live object.
        if (manager != nullptr) manager->onBinderDied(who.unsafe_get());
    }

private:
    wp<ServiceManager> mManager;
};

// One watcher serves every link, so unlinkToDeath can name the same recipient that linkToDeath was
// given.
ServiceManager::ServiceManager(std::string runtimeDir) : mDeathWatcher(new DeathWatcher(this)) {
    if (!runtimeDir.empty()) mSweeper = std::make_unique<SocketSweeper>(std::move(runtimeDir));
}

Return<sp<IBase>> ServiceManager::get(const hidl_string& fqName, const hidl_string& name) {
    if (!callerAllowed()) return refusal();
    std::lock_guard<std::mutex> lock(mLock);
    // The answer is a strong reference taken under the lock, so the service outlives a drop that
    // follows. An unknown name answers null, not an error.
    return mRegistry.get(fqName, name);
}

// Calls to other processes are made without mLock: the chain and the pings come first, then the
// checks and the insert run under one hold of it, and the listeners are called last. What was
// learned before the insert may be out of date by then, so the holders are looked up again inside
// it.
Return<bool> ServiceManager::add(const hidl_string& name, const sp<IBase>& service) {
    if (!callerAllowed()) return refusal();
    const pid_t pid = IPCThreadState::self()->getCallingPid();
    const std::string instance = name;
    std::vector<std::string> chain;
    // askChain calls the service, so it comes last, after the name and the null check have passed.
    if (!isValidName(instance) || service == nullptr || !askChain(service, &chain)) return false;
    sp<IBinder> binder = ::android::hardware::getOrCreateCachedBinder(service.get());
    if (binder == nullptr) return false;
    // Only the manager's own objects are local here. Registered by another process, one would
    // outlive that process and be charged to nobody alive: processes that come and go could fill
    // the table for good.
    if (binder->remoteBinder() == nullptr && pid != getpid()) return false;
    const pid_t host = hostOf(binder, pid);
    // Without a host there is no process whose quota the registration could count against.
    if (host < 0) return false;

    // A name held by another process stays its own while that process answers.
    std::vector<Registry::Holder> holders;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // The holders are copies with their own references, so they can be pinged after the lock
        // is released even if their entries go meanwhile.
        holders = mRegistry.heldByOthers(chain, instance, pid);
    }
    for (const Registry::Holder& holder : holders) {
        // One holder that answers refuses the whole chain. A holder whose ping fails, because it
        // is dead or missed the call deadline, is passed over and may be replaced below.
        if (holder.registration.service->ping().isOk()) return held(holder, instance, pid);
    }

    std::vector<sp<IBinder>> replaced;
    // insert can only answer true or false, so a refusal with a reason leaves the lambda through
    // this. A plain false without it becomes the answer false.
    std::optional<Status> refused;
    bool added = insertWatched(binder, [&] {
        // A holder that came while the others were pinged has not been asked: it keeps the name.
        for (const Registry::Holder& now : mRegistry.heldByOthers(chain, instance, pid)) {
            bool asked = std::any_of(holders.begin(), holders.end(), [&](const auto& holder) {
                return holder.registration.binder == now.registration.binder;
            });
            if (!asked) {
                refused = held(now, instance, pid);
                return false;
            }
        }
        for (pid_t charged : {pid, host}) {
            // Names already charged to the process are not counted twice, so a service that
            // registers again at its limit still passes. When pid and host are equal the second
            // round repeats the same check.
            if (mRegistry.registrationsOf(charged) +
                        mRegistry.freshNamesOf(chain, instance, charged) >
                kMaxRegistrationsPerProcess) {
                refused = overQuota(charged, "registrations", kMaxRegistrationsPerProcess);
                return false;
            }
        }
        // The manager's own entries take no room from the peers. Before addSelf mOwnBinder is null
        // and nothing is subtracted.
        const size_t peers = mRegistry.size() - mRegistry.registrationsBy(mOwnBinder);
        // Only names new to the table need room; replacing an entry leaves the size as it was.
        if (peers + mRegistry.freshNames(chain, instance) > kMaxRegistrations) return false;
        replaced = mRegistry.add(chain, instance, {service, binder, pid, host});
        // A service that takes IBase/default from the manager replaces no one's service.
        replaced.erase(std::remove(replaced.begin(), replaced.end(), mOwnBinder), replaced.end());
        return true;
    });
    if (refused) return *refused;
    if (!added) return false;
    // An old binder may still keep other names or listeners, so it is unwatched only if nothing
    // uses it. This must wait until insertWatched has returned, as releaseIfUnused takes both
    // mutexes itself.
    for (const sp<IBinder>& old : replaced) releaseIfUnused(old);
    fprintf(stderr, "hwservicemanager: %s %s for %s (pid %d)\n",
            replaced.empty() ? "registered" : "replaced", instance.c_str(), join(chain).c_str(),
            pid);
    std::vector<Notification> notifications;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // A listener that waits for several interfaces of the chain is told once for each. The
        // callbacks are only collected here and called after the lock is released.
        for (const std::string& fqName : chain) {
            for (const Registry::Listener& listener : mRegistry.listenersFor(fqName, instance)) {
                notifications.push_back({fqName, instance, false, listener.callback, listener.pid});
            }
        }
    }
    notify(notifications);
    return true;
}

Return<void> ServiceManager::list(list_cb _hidl_cb) {
    if (!callerAllowed()) return refusal();
    // The whole list is built before _hidl_cb runs, so the lock is no longer held while the reply
    // is made.
    _hidl_cb(eachRegistration<hidl_string>([](const Registry::Key& key, const auto&) {
        return hidl_string(key.first + "/" + key.second);
    }));
    return Void();
}

Return<void> ServiceManager::listByInterface(const hidl_string& fqName,
                                             listByInterface_cb _hidl_cb) {
    if (!callerAllowed()) return refusal();
    std::vector<hidl_string> instances;
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (const Registry::Key& key : mRegistry.matching(fqName, "")) {
            instances.push_back(key.second);
        }
    }
    _hidl_cb(instances);
    return Void();
}

Return<bool> ServiceManager::registerForNotifications(const hidl_string& fqName,
                                                      const hidl_string& name,
                                                      const sp<IServiceNotification>& callback) {
    if (!callerAllowed()) return refusal();
    const pid_t pid = IPCThreadState::self()->getCallingPid();
    const std::string instance = name;
    if (!isValidListenedName(fqName, instance) || callback == nullptr) {
        return false;
    }
    sp<IBinder> binder = ::android::hardware::getOrCreateCachedBinder(callback.get());
    if (binder == nullptr) return false;
    const pid_t host = hostOf(binder, pid);
    if (host < 0) return false;
    std::vector<Registry::Key> preexisting;
    std::optional<Status> refused;
    const Registry::Listener listener{fqName, instance, callback, binder, pid, host};
    // Answering true here leaves preexisting empty, so a repeated request succeeds without a
    // second entry or new notifications.
    bool added = insertWatched(binder, [&] {
        // A callback that already waits for this name has heard of everything once already.
        if (mRegistry.hasListener(listener)) return true;
        for (pid_t charged : {pid, host}) {
            if (mRegistry.listenersOf(charged) >= kMaxListenersPerProcess) {
                refused = overQuota(charged, "listeners", kMaxListenersPerProcess);
                return false;
            }
        }
        if (mRegistry.listenerCount() >= kMaxListeners) return false;
        mRegistry.addListener(listener);
        // Taken under the same hold of the lock as addListener: a service registered earlier is in
        // this list, and one registered later finds the listener through listenersFor, so none is
        // missed in between.
        preexisting = mRegistry.matching(fqName, instance);
        return true;
    });
    if (refused) return *refused;
    if (!added) return false;
    std::vector<Notification> notifications;
    for (const Registry::Key& key : preexisting) {
        notifications.push_back({key.first, key.second, true, callback, pid});
    }
    notify(notifications);
    return true;
}

Return<void> ServiceManager::debugDump(debugDump_cb _hidl_cb) {
    if (!callerAllowed()) return refusal();
    _hidl_cb(eachRegistration<InstanceDebugInfo>(
            [](const Registry::Key& key, const Registry::Registration& registration) {
                // The pid shown is that of the process that registered the entry, which may differ
                // from the host of its object.
                return InstanceDebugInfo{key.first, key.second, registration.pid};
            }));
    return Void();
}

Return<void> ServiceManager::getDebugInfo(getDebugInfo_cb _hidl_cb) {
    DebugInfo info{};
    info.pid = ::android::hardware::details::getPidIfSharable();
    info.ptr = ::android::hardware::details::debuggable() ? reinterpret_cast<uint64_t>(this) : 0;
    info.arch = sizeof(void*) == 8 ? DebugInfo::Architecture::IS_64BIT
                                   : DebugInfo::Architecture::IS_32BIT;
    _hidl_cb(info);
    return Void();
}

// The gBnMap entry ties the manager to the given binder, so getOrCreateCachedBinder answers that
// one for it instead of making another stub. The entry goes straight into the registry, past
// insertWatched and the quotas.
bool ServiceManager::addSelf(const sp<BHwBinder>& binder) {
    std::vector<std::string> chain;
    if (binder == nullptr || !askChain(this, &chain)) return false;
    ::android::hardware::details::gBnMap.set(this, binder);
    std::lock_guard<std::mutex> lock(mLock);
    mOwnBinder = binder.get();
    mRegistry.add(chain, "default", {this, binder, getpid(), getpid()});
    return true;
}

// Reached from the death watcher and from watchLocked when linking fails. The latter holds
// mWatchLock, so this must take mLock alone: locking mWatchLock here would deadlock.
void ServiceManager::onBinderDied(const IBinder* binder) {
    Registry::Dropped dropped;
    sp<IBinder> held;  // released after the lock
    {
        std::lock_guard<std::mutex> lock(mLock);
        // mWatched still refers to the binder while its registry entries are erased, and held
        // takes that reference over afterwards.
        dropped = mRegistry.drop(binder);
        auto it = mWatched.find(binder);
        if (it != mWatched.end()) {
            held = it->second;
            mWatched.erase(it);
        }
    }
    // A binder that was watched but kept nothing, such as one whose insert was refused, goes
    // without a log line.
    if (dropped.registrations + dropped.listeners > 0) {
        fprintf(stderr,
                "hwservicemanager: pid %d died: dropped %zu registrations and %zu listeners\n",
                dropped.pid, dropped.registrations, dropped.listeners);
    }
    if (mSweeper != nullptr) mSweeper->processDied();
}

bool ServiceManager::askChain(const sp<IBase>& service, std::vector<std::string>* chain) {
    bool valid = true;
    Return<void> ret = service->interfaceChain([&](const hidl_vec<hidl_string>& descriptors) {
        // The count is checked before anything is copied, so a chain that is too long adds nothing
        // to the vector.
        valid = descriptors.size() > 0 && descriptors.size() <= kMaxChainLength;
        for (size_t i = 0; valid && i < descriptors.size(); ++i) {
            // The loop ends after the first bad descriptor, which is itself already in the vector;
            // callers may use the chain only when the answer is true.
            valid = isValidName(descriptors[i]);
            chain->push_back(descriptors[i]);
        }
    });
    // A service may return without error and never run the callback. valid is then still true, and
    // the empty chain is what gives it away.
    return ret.isOk() && valid && !chain->empty();
}

// make runs with mLock held, so it must neither call another process nor use a method that takes
// the lock.
template <typename T, typename Make>
std::vector<T> ServiceManager::eachRegistration(Make make) {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<T> made;
    for (const auto& [key, registration] : mRegistry.services()) {
        made.push_back(make(key, registration));
    }
    return made;
}

// mWatchLock is always taken before mLock; the opposite order could deadlock with releaseIfUnused.
// mLock is taken only after watchLocked, which locks it itself.
template <typename Insert>
bool ServiceManager::insertWatched(const sp<IBinder>& binder, Insert insert) {
    bool inserted = false;
    {
        std::lock_guard<std::mutex> order(mWatchLock);
        if (!watchLocked(binder)) return false;
        std::lock_guard<std::mutex> lock(mLock);
        // Died since it was linked: its death notice has been and gone.
        if (binder->remoteBinder() != nullptr && mWatched.count(binder.get()) == 0) return false;
        inserted = insert();
    }
    // A binder linked just for this refused request is unlinked again, while one that keeps other
    // entries stays watched. Both mutexes are free by now, as releaseIfUnused needs them.
    if (!inserted) releaseIfUnused(binder);
    return inserted;
}

bool ServiceManager::watchLocked(const sp<IBinder>& binder) {
    if (binder->remoteBinder() == nullptr) return true;  // ours: it cannot die without us
    {
        std::lock_guard<std::mutex> lock(mLock);
        // The entry goes in before the link, so a death notice that comes right after linking
        // finds it and removes it. An entry already present means an earlier request has linked
        // the binder: mWatchLock keeps others from being seen between the two steps.
        if (!mWatched.emplace(binder.get(), binder).second) return true;
    }
    if (binder->linkToDeath(mDeathWatcher) == OK) return true;
    // No notice will come for a link that failed, so the entry just made is removed here, with
    // whatever the binder still kept.
    onBinderDied(binder.get());
    return false;
}

void ServiceManager::releaseIfUnused(const sp<IBinder>& binder) {
    // Held until the unlink is done. Otherwise another request could watch the binder again
    // between the erase and the unlink, and lose its new link to this one.
    std::lock_guard<std::mutex> order(mWatchLock);
    {
        std::lock_guard<std::mutex> lock(mLock);
        // The erase runs only when nothing uses the binder, and its count tells whether it was
        // watched. Local binders and repeated calls find no entry and return without unlinking.
        if (mRegistry.uses(binder.get()) || mWatched.erase(binder.get()) == 0) return;
    }
    binder->unlinkToDeath(mDeathWatcher);
}

// Each onRegistration may wait on another process, so callers must not hold either mutex. A
// failure does not change the answer of the request: the registration or listener stands.
void ServiceManager::notify(const std::vector<Notification>& notifications) {
    // A listener process that did not take one notification within the deadline gets no more
    // in this request: the request is not held up once for each of its listeners. A listener
    // that is gone is dropped by its death notice.
    std::set<pid_t> failed;
    for (const Notification& n : notifications) {
        // With notifications for pids 40, 40 and 41 and a failure on the first, the second is
        // skipped and 41 is still called.
        if (failed.count(n.pid) != 0) continue;
        if (!n.callback->onRegistration(n.fqName, n.instance, n.preexisting).isOk()) {
            failed.insert(n.pid);
        }
    }
}

}  // namespace android::hidl::manager::implementation
