// SPDX-License-Identifier: Apache-2.0
#include <hidl/TaskRunner.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace android::hardware::details {

// Shared by the runner and its worker, so that the worker can finish the queue after the runner
// is gone.
struct TaskRunner::Queue {
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::function<void(void)>> mTasks;
    size_t mLimit = 0;
    bool mWorkerRunning = false;
    bool mRunnerGone = false;

    // The worker: runs tasks in order until the runner is gone and nothing waits.
    void run() {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mChanged.wait(lock, [this] { return !mTasks.empty() || mRunnerGone; });
            if (mTasks.empty()) break;
            std::function<void(void)> task = std::move(mTasks.front());
            mTasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
        mWorkerRunning = false;
    }
};

TaskRunner::TaskRunner() = default;

TaskRunner::~TaskRunner() {
    if (mQueue == nullptr) return;
    std::lock_guard<std::mutex> lock(mQueue->mMutex);
    mQueue->mRunnerGone = true;
    mQueue->mChanged.notify_all();
}

// A second start only changes the limit; tasks already queued stay.
void TaskRunner::start(size_t limit) {
    if (mQueue == nullptr) mQueue = std::make_shared<Queue>();
    std::lock_guard<std::mutex> lock(mQueue->mMutex);
    mQueue->mLimit = limit;
}

bool TaskRunner::push(const std::function<void(void)>& task) {
    if (mQueue == nullptr || !task) return false;
    std::lock_guard<std::mutex> lock(mQueue->mMutex);
    if (mQueue->mTasks.size() >= mQueue->mLimit) return false;
    if (!mQueue->mWorkerRunning) {
        try {
            std::thread([queue = mQueue] { queue->run(); }).detach();
        } catch (const std::system_error&) {
            return false;  // no thread to run it: refuse rather than queue it forever
        }
        mQueue->mWorkerRunning = true;
    }
    mQueue->mTasks.push_back(task);
    mQueue->mChanged.notify_one();
    return true;
}

}  // namespace android::hardware::details
