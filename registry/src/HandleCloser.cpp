// SPDX-License-Identifier: Apache-2.0
#include <android/hardware/zorva/1.0/implementation/HandleCloser.h>

#include <android/hardware/zorva/1.0/implementation/Footprint.h>

#include <chrono>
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
    mLookOut.notify_all();
    mAsleep.notify_all();
    // The threads close what still waits before they end.
    for (size_t i = 0; i < threads; ++i) pthread_join(mThreadIds[i], nullptr);
    delete[] mQueue;
}

HandleCloser::Room HandleCloser::reserve() {
    if (mSureRoom > 0) return Room::kYes;
    std::lock_guard<std::mutex> lock(mLock);
    if (mQueue == nullptr) {
        mQueue = new (std::nothrow) hidl_handle[kMaxWaiting];
        if (mQueue == nullptr) return Room::kNoMemory;
    }
    if (mWaiting == kMaxWaiting) return Room::kFull;
    if (mThreads == 0 && !startThread()) return Room::kNoThread;
    // The threads only empty the queue, and none ends before the destructor: this room stays.
    mSureRoom = kMaxWaiting - mWaiting;
    return Room::kYes;
}

void HandleCloser::take(hidl_handle& handle) {
    // Counted before a thread can close it, so that the counts never drop below what is held.
    mPendingDescriptors.fetch_add(handle->numFds, std::memory_order_relaxed);
    mPendingBytes.fetch_add(footprintOf(handle.getNativeHandle()), std::memory_order_relaxed);
    --mSureRoom;
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mQueue[(mHead + mWaiting) % kMaxWaiting] = std::move(handle);
        ++mWaiting;
        wake = callForLookOut();
    }
    if (wake) mAsleep.notify_one();
}

bool HandleCloser::callForLookOut() {
    if (mLookingOut > 0 || mCalled > 0) return false;
    if (mAsleepCount > 0) {
        ++mCalled;
        return true;
    }
    // A thread not inside a close comes by itself; should none start, a running one gets to the
    // handles once its close is done.
    if (mBusy == mThreads && mThreads < kMaxThreads) startThread();
    return false;
}

void* HandleCloser::run(void* closer) {
    static_cast<HandleCloser*>(closer)->closeUntilStopped();
    return nullptr;
}

void HandleCloser::closeUntilStopped() {
    std::unique_lock<std::mutex> lock(mLock);
    bool lookOut = true;  // a thread starts, and wakes, to look out
    for (;;) {
        if (lookOut && mLookingOut == 0 && !mStopping) {
            ++mLookingOut;
            mLookOut.wait_for(lock, std::chrono::milliseconds(kLookOutMs));
            --mLookingOut;
        }
        lookOut = false;
        if (mWaiting == 0) {
            if (mStopping) return;
            ++mAsleepCount;
            mAsleep.wait(lock, [this] { return mCalled > 0 || mStopping; });
            --mAsleepCount;
            if (mCalled > 0) --mCalled;
            lookOut = true;
            continue;
        }
        hidl_handle handle(std::move(mQueue[mHead]));
        mHead = (mHead + 1) % kMaxWaiting;
        --mWaiting;
        ++mBusy;
        // This close may block: another thread looks out for the handles behind it.
        const bool wake = mWaiting > 0 && callForLookOut();
        lock.unlock();
        if (wake) mAsleep.notify_one();
        const size_t descriptors = handle->numFds;
        const size_t bytes = footprintOf(handle.getNativeHandle());
        handle.setTo(nullptr);  // closes and frees what it owned: this may block
        mPendingDescriptors.fetch_sub(descriptors, std::memory_order_relaxed);
        mPendingBytes.fetch_sub(bytes, std::memory_order_relaxed);
        lock.lock();
        --mBusy;
    }
}

// Called with mLock held. None starts once the destructor counted those to wait for.
bool HandleCloser::startThread() {
    if (mStopping) return false;
    if (pthread_create(&mThreadIds[mThreads], nullptr, run, this) != 0) return false;
    pthread_setname_np(mThreadIds[mThreads], "zorva-closer");
    ++mThreads;
    return true;
}

}  // namespace android::hardware::zorva::V1_0::implementation
