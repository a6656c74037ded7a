// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <pthread.h>
#include <stddef.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <hidl/HidlSupport.h>

namespace android::hardware::zorva::V1_0::implementation {

// Closes and frees, on threads of its own, the handles the registry lets go of. Closing a
// descriptor can block for as long as its peer decides (the last close of a socket with
// SO_LINGER and unsent data waits up to the linger time), and the serving thread must not wait on
// any peer.
//
// One thread at a time looks out: it waits kLookOutMs, then closes what came meanwhile, so that a
// stream of handles costs the thread that hands them over no wake-up each. Whenever a thread goes
// into a close with handles behind it, another one (woken, or started, up to kMaxThreads) takes
// over the look-out: a close that blocks holds up the others by one look-out at most, and holds
// only its own thread. A handle is closed within a few milliseconds of take().
//
// Bounded: at most kMaxWaiting handles wait, and the handles not yet closed keep their
// descriptors and memory counted (pendingDescriptors(), pendingBytes()), so that the registry's
// bounds cover them until they are gone. reserve() and take() are for one thread (the registry's
// caller); the counts may be read from it at any time.
class HandleCloser {
public:
    static constexpr size_t kMaxWaiting = 1024;
    static constexpr size_t kMaxThreads = 4;
    static constexpr int kLookOutMs = 2;

    enum class Room {
        kYes,
        kNoMemory,  // for the queue
        kNoThread,  // none runs and none could be started
        kFull,      // kMaxWaiting handles wait
    };

    HandleCloser() = default;
    // Waits until every handle it took is closed: the destroying thread may wait on a peer.
    ~HandleCloser();
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;

    // Whether the next take() has a place in the queue and a thread to close it, making the
    // queue and starting the first thread when needed. Until that take(), the answer holds.
    Room reserve();

    // Takes handle over, to be closed and freed off this thread, leaving it empty. handle owns
    // its native handle, and reserve() answered kYes since the last take().
    void take(hidl_handle& handle);

    // What the handles taken and not yet closed hold.
    size_t pendingDescriptors() const {
        return mPendingDescriptors.load(std::memory_order_relaxed);
    }
    size_t pendingBytes() const { return mPendingBytes.load(std::memory_order_relaxed); }

private:
    static void* run(void* closer);
    void closeUntilStopped();
    // With mLock held, while handles wait: sees that a thread looks out for them. Answers whether
    // the caller must wake a sleeping one (once it let go of the lock).
    bool callForLookOut();
    bool startThread();

    std::mutex mLock;
    std::condition_variable mLookOut;  // the thread that looks out waits here
    std::condition_variable mAsleep;   // the others wait here, until called
    hidl_handle* mQueue = nullptr;     // a ring of kMaxWaiting, from the first reserve() on
    size_t mHead = 0;
    size_t mWaiting = 0;
    size_t mThreads = 0;
    size_t mBusy = 0;        // threads inside a close
    size_t mLookingOut = 0;  // threads that look out: one at most
    size_t mAsleepCount = 0;
    size_t mCalled = 0;  // sleeping threads woken to look out, not yet up
    bool mStopping = false;
    // Takes that have a place without asking under mLock, as the last reserve() that did found:
    // the caller's thread's own count.
    size_t mSureRoom = 0;
    pthread_t mThreadIds[kMaxThreads];
    std::atomic<size_t> mPendingDescriptors{0};
    std::atomic<size_t> mPendingBytes{0};
};

}  // namespace android::hardware::zorva::V1_0::implementation
