// SPDX-License-Identifier: Apache-2.0
#include "ServingPool.h"

#include <pthread.h>

#include <hwbinder/IPCThreadState.h>

#include "Limits.h"

namespace android::hidl::manager::implementation {

namespace {

// Lets a request that may wait on another process go ahead only while enough threads stay free,
// starting a detached thread in the hwbinder pool when they would not. enter and leave share the
// counts under one mutex, and a true answer from enter calls for exactly one leave with the same
// pid.
void* serve(void*) {
    ::android::hardware::IPCThreadState::self()->joinThreadPool(false /* isMain */);
    return nullptr;
}

// A serving thread for good: the pool's threads never end.
bool startThread() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, serve, nullptr) != 0) return false;
    pthread_detach(thread);
    return true;
}

}  // namespace

bool ServingPool::enter(pid_t caller) {
    std::lock_guard<std::mutex> lock(mLock);
    auto mine = mByProcess.find(caller);
    const size_t pending = mine == mByProcess.end() ? 0 : mine->second;
    if (pending >= kMaxCallingRequestsPerProcess || mCalling >= kMaxCallingRequests) return false;
    // The free threads are mThreads - mCalling, and this request takes one of them. Were
    // kServingThreads 2, with 5 threads and 3 calling, a sixth is started so that 2 remain free
    // afterwards.
    if (mThreads - mCalling <= kServingThreads) {
        if (!startThread()) return false;
        ++mThreads;
    }
    ++mCalling;
    ++mByProcess[caller];
    return true;
}

void ServingPool::leave(pid_t caller) {
    std::lock_guard<std::mutex> lock(mLock);
    --mCalling;
    auto mine = mByProcess.find(caller);
    // find must succeed here, so leave is only for a pid that enter has counted.
    if (--mine->second == 0) mByProcess.erase(mine);
}

}  // namespace android::hidl::manager::implementation
