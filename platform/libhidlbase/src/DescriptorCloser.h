// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <memory>
#include <vector>

namespace android::hardware::details {

// Closes descriptors that came from other processes, off the thread that lets go of them. The
// last close of a descriptor can wait for as long as its peer decides (a socket with SO_LINGER
// and unsent data waits up to the linger time, a file of a FUSE mount waits for its daemon), and a
// thread that serves others must not wait on any one peer. A pipe or a file in memory or on a
// local disk cannot make a close wait and is closed in place; anything else goes to a closer
// thread.
//
// Each peer's descriptors are closed one at a time, in order, by whichever of up to kMaxThreads
// threads is free, so that a close that blocks holds up that peer's descriptors and one thread,
// nobody else's. What waits counts for its peer (pendingFrom), so that one whose descriptors do
// not close can be refused more. Threads finish what waits on their own: a closer may go while
// one of them still waits in a close.
class DescriptorCloser {
public:
    static constexpr size_t kMaxThreads = 8;

    DescriptorCloser();
    ~DescriptorCloser();
    DescriptorCloser(const DescriptorCloser&) = delete;
    DescriptorCloser& operator=(const DescriptorCloser&) = delete;

    // Takes the descriptors over, which came from peer (or are our duplicates on their way to
    // it).
    void close(std::vector<int>&& fds, pid_t peer);
    // Descriptors of peer that wait to be closed, or are being closed.
    size_t pendingFrom(pid_t peer) const;
    // Whether any wait at all: a cheap look before pendingFrom.
    bool anyPending() const;

private:
    struct State;
    // Starts a closer thread; the caller holds the state's lock.
    static bool startThread(const std::shared_ptr<State>& state);
    static void* run(void* state);

    std::shared_ptr<State> mState;  // shared with the threads, which may outlive this object
};

}  // namespace android::hardware::details
