// SPDX-License-Identifier: Apache-2.0
#include <android/hardware/zorva/1.0/implementation/HandleCloser.h>

#include <android/hardware/zorva/1.0/implementation/Footprint.h>

#include <new>
#include <utility>

namespace android::hardware::zorva::V1_0::implementation {

HandleCloser::~HandleCloser() {
    size_t threads;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStopping = true;
        threads = mThreads;
    }
    mChanged.notify_all();
    // The threads close what still waits before they end.
    for (size_t i = 0; i < threads; ++i) pthread_join(mThreadIds[i], nullptr);
    delete[] mQueue;
}

HandleCloser::Room HandleCloser::reserve() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mQueue == nullptr) {
        mQueue = new (std::nothrow) hidl_handle[kMaxWaiting];
        if (mQueue == nullptr) return Room::kNoMemory;
    }
    if (mWaiting == kMaxWaiting) return Room::kFull;
    if (mThreads == 0 && !startThread()) return Room::kNoThread;
    return Room::kYes;
}

void HandleCloser::take(hidl_handle& handle) {
    // Counted before a thread can close it, so that the counts never drop below what is held.
    mPendingDescriptors.fetch_add(handle->numFds, std::memory_order_relaxed);
    mPendingBytes.fetch_add(footprintOf(handle.getNativeHandle()), std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(mLock);
        mQueue[(mHead + mWaiting) % kMaxWaiting] = std::move(handle);
        ++mWaiting;
        // More handles wait than threads are free to take them, and a close may block: one more
        // thread takes this one. Should none start, the running ones get to it.
        if (mWaiting > mThreads - mBusy && mThreads < kMaxThreads) startThread();
    }
    mChanged.notify_one();
}

void* HandleCloser::run(void* closer) {
    static_cast<HandleCloser*>(closer)->closeUntilStopped();
    return nullptr;
}

void HandleCloser::closeUntilStopped() {
    std::unique_lock<std::mutex> lock(mLock);
    for (;;) {
        mChanged.wait(lock, [this] { return mWaiting > 0 || mStopping; });
        if (mWaiting == 0) return;
        hidl_handle handle(std::move(mQueue[mHead]));
        mHead = (mHead + 1) % kMaxWaiting;
        --mWaiting;
        ++mBusy;
        lock.unlock();
        const size_t descriptors = handle->numFds;
        const size_t bytes = footprintOf(handle.getNativeHandle());
        handle.setTo(nullptr);  // closes and frees what it owned: this may block
        mPendingDescriptors.fetch_sub(descriptors, std::memory_order_relaxed);
        mPendingBytes.fetch_sub(bytes, std::memory_order_relaxed);
        lock.lock();
        --mBusy;
    }
}

// Called with mLock held.
bool HandleCloser::startThread() {
    if (pthread_create(&mThreadIds[mThreads], nullptr, run, this) != 0) return false;
    pthread_setname_np(mThreadIds[mThreads], "zorva-closer");
    ++mThreads;
    return true;
}

}  // namespace android::hardware::zorva::V1_0::implementation
