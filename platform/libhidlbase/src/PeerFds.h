// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <sys/types.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "DescriptorCloser.h"
#include "UniqueFd.h"

namespace android::hardware::details {

// Descriptors whose last close may wait on another process: those that arrived from it (owned
// from the moment recvmsg returned) and our duplicates on their way to it. Those nobody takes over
// go to the closer, charged to that process (without a closer they are closed in place).
class PeerFds {
public:
    PeerFds() = default;
    PeerFds(DescriptorCloser* closer, pid_t peer) : mCloser(closer), mPeer(peer) {}
    // Descriptors of our own making, closed in place (tests, fuzzers).
    PeerFds(std::vector<UniqueFd>&& fds) {
        for (UniqueFd& fd : fds) mFds.push_back(fd.release());
    }
    PeerFds(PeerFds&& other) noexcept
        : mFds(std::move(other.mFds)), mCloser(other.mCloser), mPeer(other.mPeer) {
        other.mFds.clear();
    }
    PeerFds& operator=(PeerFds&& other) noexcept {
        if (this != &other) {
            reset();
            mFds = std::move(other.mFds);
            other.mFds.clear();
            mCloser = other.mCloser;
            mPeer = other.mPeer;
        }
        return *this;
    }
    PeerFds(const PeerFds&) = delete;
    PeerFds& operator=(const PeerFds&) = delete;
    ~PeerFds() { reset(); }

    size_t size() const { return mFds.size(); }
    bool empty() const { return mFds.empty(); }
    int operator[](size_t index) const { return mFds[index]; }
    std::vector<int>::const_iterator begin() const { return mFds.begin(); }
    std::vector<int>::const_iterator end() const { return mFds.end(); }
    void reserve(size_t count) { mFds.reserve(count); }
    void push_back(int fd) { mFds.push_back(fd); }
    // Moves other's descriptors to the end of these (both are of the same peer).
    void append(PeerFds&& other) {
        mFds.insert(mFds.end(), other.mFds.begin(), other.mFds.end());
        other.mFds.clear();
    }

    // Hands the descriptors over, with who closes what is left of them.
    std::vector<int> release() { return std::exchange(mFds, {}); }
    DescriptorCloser* closer() const { return mCloser; }
    pid_t peer() const { return mPeer; }

    void reset() {
        if (mFds.empty()) return;
        if (mCloser != nullptr) {
            mCloser->close(std::move(mFds), mPeer);
        } else {
            for (int fd : mFds) ::close(fd);
        }
        mFds.clear();
    }

private:
    std::vector<int> mFds;
    DescriptorCloser* mCloser = nullptr;
    pid_t mPeer = 0;
};

}  // namespace android::hardware::details
