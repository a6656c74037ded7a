// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <map>
#include <mutex>

namespace android::hidl::manager::implementation {

// Counts the requests that wait on a call to another process, and keeps kServingThreads threads
// free for the rest by starting one more serving thread whenever a request would take the last
// of them. So a stopped or silent peer holds up only the requests that called it.
class ServingPool {
public:
    // threads: those serving already (the pool the process configured, with the main thread).
    explicit ServingPool(size_t threads) : mThreads(threads) {}

    // Before a request that may call another process. False, and nothing counted, when the
    // caller has kMaxCallingRequestsPerProcess such requests pending, kMaxCallingRequests are
    // pending in all, or no thread could be started for the others.
    bool enter(pid_t caller);
    // When that request has been answered.
    void leave(pid_t caller);

private:
    std::mutex mLock;
    size_t mThreads;
    size_t mCalling = 0;
    std::map<pid_t, size_t> mByProcess;  // only processes with requests pending
};

}  // namespace android::hidl::manager::implementation
