// SPDX-License-Identifier: Apache-2.0
#include "DescriptorCloser.h"

#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace android::hardware::details {

namespace {

// Whether the last close of fd cannot wait on anyone: a pipe, or a file in memory or on a local
// disk. A socket, a device or a file of a network or FUSE mount may.
bool closesAtOnce(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return true;  // not open: nothing to wait for
    if (S_ISFIFO(info.st_mode)) return true;
    struct statfs where;
    if (!S_ISREG(info.st_mode) || fstatfs(fd, &where) != 0) return false;
    switch (static_cast<unsigned long>(where.f_type)) {
        case TMPFS_MAGIC:
        case EXT4_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC:
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

}  // namespace

struct DescriptorCloser::State {
    struct Peer {
        std::deque<int> waiting;
        bool closing = false;  // one of its descriptors is in a close
    };
    std::mutex lock;
    std::condition_variable changed;
    std::map<pid_t, Peer> peers;  // those with descriptors waiting or in a close
    std::deque<pid_t> ready;      // peers with descriptors waiting and none in a close
    std::atomic<size_t> pending{0};
    size_t waiting = 0;  // descriptors of all peers not yet taken by a thread
    size_t threads = 0;
    size_t busy = 0;     // threads inside a close
    size_t napping = 0;  // threads that look again within kNapMs by themselves
    bool stopping = false;
};

DescriptorCloser::DescriptorCloser()
    : mState(std::make_shared<State>()), mPending(&mState->pending) {}

DescriptorCloser::~DescriptorCloser() {
    {
        std::lock_guard<std::mutex> lock(mState->lock);
        mState->stopping = true;
    }
    mState->changed.notify_all();
}

void DescriptorCloser::close(const int* fds, size_t count, pid_t peer) {
    // Closed in place where that cannot wait: those are gone before the peer's next message,
    // which a process near its descriptor limit needs. A call's descriptors end here, with no
    // queue to touch.
    size_t i = 0;
    while (i < count && closesAtOnce(fds[i])) ::close(fds[i++]);
    if (i < count) closeRest(fds + i, count - i, peer);
}

void DescriptorCloser::closeRest(const int* fds, size_t count, pid_t peer) {
    std::vector<int> slow{fds[0]};
    for (size_t i = 1; i < count; ++i) {
        if (closesAtOnce(fds[i])) {
            ::close(fds[i]);
        } else {
            slow.push_back(fds[i]);
        }
    }
    State& state = *mState;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(state.lock);
        // Should no thread run, or start, nothing else could close them.
        if (state.threads != 0 || startThread(mState)) {
            State::Peer& mine = state.peers[peer];
            if (mine.waiting.empty() && !mine.closing) state.ready.push_back(peer);
            mine.waiting.insert(mine.waiting.end(), slow.begin(), slow.end());
            state.waiting += slow.size();
            state.pending.fetch_add(slow.size(), std::memory_order_relaxed);
            slow.clear();
            // Every thread is in a close (which may block): one more takes this peer's.
            if (state.busy == state.threads && state.threads < kMaxThreads) startThread(mState);
            wake = state.napping == 0 || state.waiting >= kWakeAt;
        }
    }
    if (wake) state.changed.notify_one();
    for (int fd : slow) ::close(fd);
}

size_t DescriptorCloser::pendingFrom(pid_t peer) const {
    std::lock_guard<std::mutex> lock(mState->lock);
    auto found = mState->peers.find(peer);
    if (found == mState->peers.end()) return 0;
    return found->second.waiting.size() + (found->second.closing ? 1 : 0);
}

bool DescriptorCloser::startThread(const std::shared_ptr<State>& shared) {
    // The thread holds the state for as long as it runs.
    auto* state = new std::shared_ptr<State>(shared);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, run, state) != 0) {
        delete state;
        return false;
    }
    pthread_detach(thread);
    ++shared->threads;
    return true;
}

void* DescriptorCloser::run(void* arg) {
    std::shared_ptr<State> state = std::move(*static_cast<std::shared_ptr<State>*>(arg));
    delete static_cast<std::shared_ptr<State>*>(arg);
    pthread_setname_np(pthread_self(), "hwbinder-close");
    const auto work = [&] { return !state->ready.empty() || state->stopping; };
    std::unique_lock<std::mutex> lock(state->lock);
    for (;;) {
        if (!work()) {
            // While descriptors keep coming, they find us napping and wake nobody.
            ++state->napping;
            state->changed.wait_for(lock, std::chrono::milliseconds(kNapMs), work);
            --state->napping;
            state->changed.wait(lock, work);
        }
        if (state->ready.empty()) return nullptr;  // stopping, and nothing left
        const pid_t peer = state->ready.front();
        state->ready.pop_front();
        State::Peer& mine = state->peers[peer];
        const int fd = mine.waiting.front();
        mine.waiting.pop_front();
        mine.closing = true;
        --state->waiting;
        ++state->busy;
        // Others wait, and this close may block: another thread takes them.
        if (!state->ready.empty() && state->busy == state->threads &&
            state->threads < kMaxThreads) {
            startThread(state);
        }
        lock.unlock();
        ::close(fd);  // this may block
        lock.lock();
        --state->busy;
        state->pending.fetch_sub(1, std::memory_order_relaxed);
        State::Peer& after = state->peers[peer];
        after.closing = false;
        if (after.waiting.empty()) {
            state->peers.erase(peer);
        } else {
            state->ready.push_back(peer);
        }
    }
}

}  // namespace android::hardware::details
