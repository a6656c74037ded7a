// SPDX-License-Identifier: Apache-2.0
#include <utils/misc.h>

#include <mutex>
#include <vector>

namespace android {

namespace {

struct SyspropCallback {
    sysprop_change_callback callback;
    int priority;
};

// Never destroyed: libraries may register from their load-time constructors and report during
// process exit.
struct SyspropCallbacks {
    std::mutex mutex;
    std::vector<SyspropCallback> list;  // highest priority first, in registration order
};

SyspropCallbacks& callbacks() {
    static SyspropCallbacks* const instance = new SyspropCallbacks();
    return *instance;
}

}  // namespace

void add_sysprop_change_callback(sysprop_change_callback cb, int priority) {
    if (cb == nullptr) return;
    SyspropCallbacks& all = callbacks();
    std::lock_guard<std::mutex> lock(all.mutex);
    auto it = all.list.begin();
    while (it != all.list.end() && it->priority >= priority) ++it;
    all.list.insert(it, SyspropCallback{cb, priority});
}

void report_sysprop_change() {
    std::vector<SyspropCallback> snapshot;
    {
        SyspropCallbacks& all = callbacks();
        std::lock_guard<std::mutex> lock(all.mutex);
        snapshot = all.list;
    }
    // Run without the lock, so that a callback may register another one or report again.
    for (const SyspropCallback& entry : snapshot) entry.callback();
}

}  // namespace android
