// SPDX-License-Identifier: Apache-2.0
#include "StaleSockets.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <hwbinder/ProcessLiveness.h>
#include <hwbinder/RuntimeDirectory.h>

namespace android::hidl::manager::implementation {

using ::android::hardware::endpointSocketOwner;
using ::android::hardware::processGone;

namespace {

// Deletes the socket files of processes that are gone, once at start and again in a series of
// sweeps after a death notice. The SocketSweeper constructor detaches a thread that waits on a
// shared State; processDied refills the number of sweeps there and wakes it. Each sweep runs
// removeStaleSockets with the lock released.
constexpr int kSweepsAfterDeath = 20;
// With 20 sweeps, a dying process has about 2 seconds after the notice to end and still have its
// sockets removed.
constexpr auto kSweepInterval = std::chrono::milliseconds(100);

}  // namespace

size_t removeStaleSockets(const std::string& dir) {
    DIR* entries = opendir(dir.c_str());
    if (entries == nullptr) return 0;
    size_t removed = 0;
    while (dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        const pid_t pid = endpointSocketOwner(name);
        if (pid <= 0 || pid == getpid() || !processGone(pid)) continue;
        struct stat info;
        // Only sockets: whatever else lies there is not ours to remove.
        if (fstatat(dirfd(entries), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(info.st_mode)) {
            continue;
        }
        // The comparison adds 1 or 0, so a file that could not be unlinked is not counted.
        removed += unlinkat(dirfd(entries), name.c_str(), 0) == 0;
    }
    closedir(entries);
    return removed;
}

struct SocketSweeper::State {
    explicit State(std::string directory) : dir(std::move(directory)) {}
    const std::string dir;
    std::mutex lock;
    std::condition_variable changed;
    int sweepsLeft = 1;  // the one at start
};

SocketSweeper::SocketSweeper(std::string dir) : mState(std::make_shared<State>(std::move(dir))) {
    std::thread(run, mState).detach();
}

void SocketSweeper::processDied() {
    std::lock_guard<std::mutex> lock(mState->lock);
    // Set rather than added: a second notice in the middle of a series starts again at 20 instead
    // of piling up towards 40.
    mState->sweepsLeft = kSweepsAfterDeath;
    mState->changed.notify_one();
}

void SocketSweeper::run(std::shared_ptr<State> state) {
    std::unique_lock<std::mutex> lock(state->lock);
    for (;;) {
        state->changed.wait(lock, [&] { return state->sweepsLeft > 0; });
        // Counted down before the lock is released, so a notice arriving during the sweep sets the
        // full 20 and loses none of them.
        --state->sweepsLeft;
        lock.unlock();
        if (size_t removed = removeStaleSockets(state->dir); removed > 0) {
            fprintf(stderr, "hwservicemanager: removed %zu sockets of processes that are gone\n",
                    removed);
        }
        // Sleeps without the lock, so processDied never waits for a sweep or for the pause after
        // it.
        std::this_thread::sleep_for(kSweepInterval);
        lock.lock();
    }
}

}  // namespace android::hidl::manager::implementation
