// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/IBinder.h>

#include <map>
#include <mutex>

namespace android::hardware::details {

// The objects attached to a binder by id; each cleanup runs once, on detach or when the
// binder goes.
class AttachedObjects {
public:
    ~AttachedObjects();
    void attach(const void* id, void* object, void* cookie, IBinder::object_cleanup_func func);
    void* find(const void* id) const;
    void detach(const void* id);

private:
    struct Entry {
        void* object;
        void* cookie;
        IBinder::object_cleanup_func func;
    };
    mutable std::mutex mLock;
    std::map<const void*, Entry> mEntries;
};

}  // namespace android::hardware::details
