// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

namespace android::hardware::details {

// Closes descriptors that came from other processes, off the thread that lets go of them. The
// last close of a descriptor can wait for as long as its peer decides (a socket with SO_LINGER
// and unsent data waits up to the linger time, a file of a FUSE mount waits for its daemon), and a
// thread that serves others must not wait on any one peer.
//
// Once the transport serves (closeAside), a pipe or a file in memory or on a local disk, which
// cannot make a close wait, is still closed in place; anything else is closed by a closer thread:
// each peer's one at a time, in order, by whichever of up to kMaxThreads threads is free, so that
// a close that blocks holds up that peer's descriptors and one thread, nobody else's. Handing them
// over costs the serving thread no system call while they keep coming: a closer thread with
// nothing to do naps kNapMs before it waits to be woken, and nobody wakes a napping one unless
// kWakeAt are waiting. What waits counts for its peer (pendingFrom), so that one whose
// descriptors do not close can be refused more. Before, in a process that serves nobody,
// descriptors are closed in place, as that process's own business.
//
// Threads finish what waits on their own: a closer may go while one of them still waits in a
// close.
class DescriptorCloser {
public:
    static constexpr size_t kMaxThreads = 8;
    static constexpr int kNapMs = 10;
    static constexpr size_t kWakeAt = 256;

    DescriptorCloser();
    ~DescriptorCloser();
    DescriptorCloser(const DescriptorCloser&) = delete;
    DescriptorCloser& operator=(const DescriptorCloser&) = delete;

    // From now on, descriptors are closed by the closer threads.
    void closeAside() { mAside.store(true, std::memory_order_relaxed); }
    bool closesAside() const { return mAside.load(std::memory_order_relaxed); }

    // Takes the descriptors over, which came from peer (or are our duplicates on their way to
    // it); only once it closes aside (letGo): closes in place what cannot wait, hands the rest
    // to the threads.
    void close(const int* fds, size_t count, pid_t peer);
    // Descriptors of peer that wait to be closed, or are being closed.
    size_t pendingFrom(pid_t peer) const;
    // Whether any wait at all: a cheap look before pendingFrom.
    bool anyPending() const { return mPending->load(std::memory_order_relaxed) != 0; }

private:
    struct State;
    // The part of close from fds[0], whose close may wait.
    void closeRest(const int* fds, size_t count, pid_t peer);
    // Starts a closer thread; the caller holds the state's lock.
    static bool startThread(const std::shared_ptr<State>& state);
    static void* run(void* state);

    std::atomic<bool> mAside{false};
    std::shared_ptr<State> mState;  // shared with the threads, which may outlive this object
    const std::atomic<size_t>* const mPending;  // the state's count, while this object lives
};

// Lets go of descriptors of peer: through closer once it closes aside, else in place.
inline void letGo(DescriptorCloser* closer, const int* fds, size_t count, pid_t peer) {
    if (closer != nullptr && closer->closesAside()) {
        closer->close(fds, count, peer);
        return;
    }
    for (size_t i = 0; i < count; ++i) ::close(fds[i]);
}

}  // namespace android::hardware::details
