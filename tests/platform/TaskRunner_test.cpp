// SPDX-License-Identifier: Apache-2.0
#include <hidl/TaskRunner.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

using android::hardware::details::TaskRunner;

namespace {

// Where tasks record themselves, and a gate that holds the first one on the worker.
struct Board {
    // Guards ran, gateOpen and holding. All three share the one condition variable, so each wait
    // needs its predicate to tell which change woke it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> ran;
    bool gateOpen = false;
    bool holding = false;

    void hold() {
        std::unique_lock<std::mutex> lock(mutex);
        holding = true;
        changed.notify_all();
        // Waiting releases the mutex, which lets waitHolding() and openGate() in. There is no time
        // limit, so the worker stays here until openGate() is called.
        changed.wait(lock, [this] { return gateOpen; });
    }
    void record(int id) {
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(id);
        changed.notify_all();
    }
    void openGate() {
        std::lock_guard<std::mutex> lock(mutex);
        gateOpen = true;
        changed.notify_all();
    }
    // Waits for the worker to reach the gate; bounded only so that a broken runner fails
    // rather than hangs.
    bool waitHolding() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [this] { return holding; });
    }
    // Returns once at least count tasks have run; callers compare ran afterwards to catch wrong or
    // extra ones.
    bool waitRan(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30),
                                [&] { return ran.size() >= count; });
    }
};

TEST(TaskRunner, RunsTasksInOrder) {
    // Each task holds its own reference to the board, so the board outlives the test body if a
    // failed ASSERT returns while tasks are still queued.
    auto board = std::make_shared<Board>();
    TaskRunner runner;
    // The limit is above the 50 tasks pushed, so no push is refused however slowly the worker
    // runs.
    runner.start(100);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(runner.push([board, i] { board->record(i); }));
    ASSERT_TRUE(board->waitRan(50));
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[i] = i;
    std::lock_guard<std::mutex> lock(board->mutex);
    EXPECT_EQ(board->ran, expected);
}

TEST(TaskRunner, RefusesWithoutStartOrTask) {
    TaskRunner runner;
    // No start() has been called yet, so even a valid task is refused.
    EXPECT_FALSE(runner.push([] {}));
    runner.start(1);
    // The queue has room for one task, so this refusal is due to the empty function and not to the
    // limit.
    EXPECT_FALSE(runner.push(std::function<void(void)>()));
}

// The running task does not count against the limit; waiting ones do.
TEST(TaskRunner, LimitCountsWaitingTasksOnly) {
    constexpr size_t kLimit = 3;
    auto board = std::make_shared<Board>();
    TaskRunner runner;
    runner.start(kLimit);
    ASSERT_TRUE(runner.push([board] { board->hold(); }));
    // Until the worker has taken the holding task, that task still counts as waiting. Without this
    // step it could fill one of the 3 places, and the last push of the loop would be refused.
    ASSERT_TRUE(board->waitHolding());
    for (size_t i = 0; i < kLimit; ++i) {
        EXPECT_TRUE(runner.push([board, i] { board->record(static_cast<int>(i)); }));
    }
    // Three tasks wait behind the held one, so a fourth is over the limit. The -1 must not turn up
    // in ran either.
    EXPECT_FALSE(runner.push([board] { board->record(-1); }));
    board->openGate();
    ASSERT_TRUE(board->waitRan(kLimit));
    // Drained: there is room again.
    EXPECT_TRUE(runner.push([board] { board->record(99); }));
    ASSERT_TRUE(board->waitRan(kLimit + 1));
    std::lock_guard<std::mutex> lock(board->mutex);
    EXPECT_EQ(board->ran, (std::vector<int>{0, 1, 2, 99}));
}

// The runner is destroyed while its first task is blocked and five more wait. The gate opens only
// after the block, so a destructor that waited for the tasks would hang here.
TEST(TaskRunner, QueuedTasksRunAfterRunnerIsDestroyed) {
    auto board = std::make_shared<Board>();
    {
        TaskRunner runner;
        runner.start(10);
        ASSERT_TRUE(runner.push([board] { board->hold(); }));
        ASSERT_TRUE(board->waitHolding());
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(runner.push([board, i] { board->record(i); }));
    }
    board->openGate();
    ASSERT_TRUE(board->waitRan(5));
    // The worker may still exist at this point, so ran is read under the lock.
    std::lock_guard<std::mutex> lock(board->mutex);
    EXPECT_EQ(board->ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
