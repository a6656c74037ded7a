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
// any peer. A close that blocks holds only its own thread: another one (up to kMaxThreads) takes
// the next handles meanwhile.
//
// Bounded: at most kMaxWaiting handles wait, and the handles not yet closed keep their
// descriptors and memory counted (pendingDescriptors(), pendingBytes()), so that the registry's
// bounds cover them until they are gone. reserve() and take() are for one thread (the registry's
// caller); the counts may be read from it at any time.
class HandleCloser {
public:
    static constexpr size_t kMaxWaiting = 1024;
    static constexpr size_t kMaxThreads = 4;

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
    bool startThread();

    std::mutex mLock;
    std::condition_variable mChanged;
    hidl_handle* mQueue = nullptr;  // a ring of kMaxWaiting, from the first reserve() on
    size_t mHead = 0;
    size_t mWaiting = 0;
    size_t mThreads = 0;
    size_t mBusy = 0;  // threads inside a close
    bool mStopping = false;
    pthread_t mThreadIds[kMaxThreads];
    std::atomic<size_t> mPendingDescriptors{0};
    std::atomic<size_t> mPendingBytes{0};
};

}  // namespace android::hardware::zorva::V1_0::implementation
