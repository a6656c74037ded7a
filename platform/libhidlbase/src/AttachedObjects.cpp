// SPDX-License-Identifier: Apache-2.0
#include "AttachedObjects.h"

namespace android::hardware::details {

// Takes no lock, so no other thread may still be using the map.
AttachedObjects::~AttachedObjects() {
    for (auto& [id, entry] : mEntries) {
        if (entry.func != nullptr) entry.func(id, entry.object, entry.cookie);
    }
}

// Attaching A, then B, under one id leaves B for find() and runs A's cleanup with A's own cookie.
void AttachedObjects::attach(const void* id, void* object, void* cookie,
                             IBinder::object_cleanup_func func) {
    Entry replaced{};
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto [it, fresh] = mEntries.try_emplace(id, Entry{object, cookie, func});
        if (fresh) return;
        replaced = it->second;
        it->second = Entry{object, cookie, func};
    }
    // Runs after mLock is released: the mutex is not recursive, so a cleanup calling back into
    // this object would deadlock.
    if (replaced.func != nullptr) replaced.func(id, replaced.object, replaced.cookie);
}

// Null means an unknown id, or one attached with a null object.
void* AttachedObjects::find(const void* id) const {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mEntries.find(id);
    return it == mEntries.end() ? nullptr : it->second.object;
}

void AttachedObjects::detach(const void* id) {
    std::lock_guard<std::mutex> lock(mLock);
    mEntries.erase(id);
}

}  // namespace android::hardware::details
