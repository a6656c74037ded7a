// SPDX-License-Identifier: Apache-2.0
#include "Registry.h"

#include <algorithm>

namespace android::hidl::manager::implementation {

namespace {

// Registration and Listener both have pid and host, so one template serves both tables. An entry
// whose pid and host are the same process counts once for it.
template <typename Entry>
bool chargedTo(const Entry& entry, pid_t pid) {
    return entry.pid == pid || entry.host == pid;
}

bool listensTo(const Registry::Listener& listener, const std::string& fqName,
               const std::string& instance) {
    return listener.fqName == fqName &&
           (listener.instance.empty() || listener.instance == instance);
}

}  // namespace

// A binder that held several of the names is answered once for each of them.
// ServiceManager::releaseIfUnused bears the repeats: once the binder is no longer watched, a
// further call does nothing.
std::vector<sp<IBinder>> Registry::add(const std::vector<std::string>& chain,
                                       const std::string& instance,
                                       const Registration& registration) {
    std::vector<sp<IBinder>> replaced;
    for (const std::string& fqName : chain) {
        // operator[] makes an empty slot for a name that is not registered yet; its null binder
        // keeps it out of replaced.
        Registration& slot = mServices[{fqName, instance}];
        // Registering the same binder again renews the entry but replaces no binder, so the caller
        // does not try to release one that is still in use.
        if (slot.binder != nullptr && slot.binder != registration.binder) {
            replaced.push_back(slot.binder);
        }
        slot = registration;
    }
    return replaced;
}

sp<IBase> Registry::get(const std::string& fqName, const std::string& instance) const {
    auto it = mServices.find({fqName, instance});
    return it == mServices.end() ? nullptr : it->second.service;
}

std::vector<Registry::Holder> Registry::heldByOthers(const std::vector<std::string>& chain,
                                                     const std::string& instance, pid_t pid) const {
    std::vector<Holder> held;
    for (const std::string& fqName : chain) {
        if (fqName == IBase::descriptor) continue;
        auto it = mServices.find({fqName, instance});
        // The pid that registered the entry decides here, not the host: a process may replace what
        // it registered itself.
        if (it == mServices.end() || it->second.pid == pid) continue;
        bool known = std::any_of(held.begin(), held.end(), [&](const Holder& h) {
            return h.registration.binder == it->second.binder;
        });
        // If pid 7 holds both A and B with one binder and the chain is A, B, IBase, the answer is
        // a single holder with fqName A, so that binder is pinged once.
        if (!known) held.push_back({fqName, it->second});
    }
    return held;
}

size_t Registry::freshNames(const std::vector<std::string>& chain,
                            const std::string& instance) const {
    return static_cast<size_t>(
            std::count_if(chain.begin(), chain.end(), [&](const std::string& fq) {
                return mServices.count({fq, instance}) == 0;
            }));
}

// Added to registrationsOf(pid), this gives what pid would be charged with after the add. With 5
// entries charged and a chain of 3 names, 2 of them already among the 5, the sum is 5 + 1 = 6. A
// name held by others counts as fresh here, though not in freshNames.
size_t Registry::freshNamesOf(const std::vector<std::string>& chain, const std::string& instance,
                              pid_t pid) const {
    return static_cast<size_t>(
            std::count_if(chain.begin(), chain.end(), [&](const std::string& fq) {
                auto it = mServices.find({fq, instance});
                return it == mServices.end() || !chargedTo(it->second, pid);
            }));
}

size_t Registry::registrationsOf(pid_t pid) const {
    return static_cast<size_t>(
            std::count_if(mServices.begin(), mServices.end(),
                          [&](const auto& entry) { return chargedTo(entry.second, pid); }));
}

size_t Registry::registrationsBy(const IBinder* binder) const {
    return static_cast<size_t>(
            std::count_if(mServices.begin(), mServices.end(),
                          [&](const auto& entry) { return entry.second.binder.get() == binder; }));
}

size_t Registry::listenersOf(pid_t pid) const {
    return static_cast<size_t>(std::count_if(mListeners.begin(), mListeners.end(),
                                             [&](const Listener& l) { return chargedTo(l, pid); }));
}

bool Registry::hasListener(const Listener& listener) const {
    return std::any_of(mListeners.begin(), mListeners.end(), [&](const Listener& known) {
        return known.binder == listener.binder && known.fqName == listener.fqName &&
               known.instance == listener.instance;
    });
}

// Appends without looking for duplicates; registerForNotifications asks hasListener first, under
// the same hold of the lock.
void Registry::addListener(const Listener& listener) {
    mListeners.push_back(listener);
}

std::vector<Registry::Listener> Registry::listenersFor(const std::string& fqName,
                                                       const std::string& instance) const {
    std::vector<Listener> listeners;
    for (const Listener& listener : mListeners) {
        if (listensTo(listener, fqName, instance)) listeners.push_back(listener);
    }
    return listeners;
}

std::vector<Registry::Key> Registry::matching(const std::string& fqName,
                                              const std::string& instance) const {
    std::vector<Key> keys;
    // Keys sort by fqName and then by instance, and the empty string sorts before every other, so
    // this finds the first entry of the interface. Its entries are adjacent, and the loop ends at
    // the first key with another fqName.
    for (auto it = mServices.lower_bound({fqName, ""});
         it != mServices.end() && it->first.first == fqName; ++it) {
        if (instance.empty() || it->first.second == instance) keys.push_back(it->first);
    }
    return keys;
}

Registry::Dropped Registry::drop(const IBinder* binder) {
    Dropped dropped;
    for (auto it = mServices.begin(); it != mServices.end();) {
        if (it->second.binder.get() != binder) {
            ++it;
            continue;
        }
        dropped.pid = it->second.pid;
        ++dropped.registrations;
        it = mServices.erase(it);
    }
    // remove_if moves the listeners that stay to the front in their old order. The tail behind
    // kept has the length of what goes, so it is counted before the erase.
    auto kept = std::remove_if(mListeners.begin(), mListeners.end(), [&](const Listener& l) {
        if (l.binder.get() != binder) return false;
        dropped.pid = l.pid;
        return true;
    });
    dropped.listeners = static_cast<size_t>(mListeners.end() - kept);
    mListeners.erase(kept, mListeners.end());
    return dropped;
}

// Both tables count, as one binder may keep registrations and listeners at once; it may be
// unwatched only when neither refers to it.
bool Registry::uses(const IBinder* binder) const {
    for (const auto& [key, registration] : mServices) {
        if (registration.binder.get() == binder) return true;
    }
    return std::any_of(mListeners.begin(), mListeners.end(),
                       [&](const Listener& l) { return l.binder.get() == binder; });
}

}  // namespace android::hidl::manager::implementation
