// SPDX-License-Identifier: Apache-2.0
#include <utils/misc.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Guards gOrder. The callbacks of the first test stay registered, so when the tests share a
// process, the reporting threads of the last test call record() concurrently.
std::mutex gMutex;
std::string gOrder;

void record(char c) {
    std::lock_guard<std::mutex> lock(gMutex);
    gOrder += c;
}

std::string takeOrder() {
    std::lock_guard<std::mutex> lock(gMutex);
    std::string order;
    // The swap empties gOrder, so each call returns only what was recorded since the one before.
    order.swap(gOrder);
    return order;
}

// Letters follow the expected running order, not the order of registration: a and b have priority
// 10, c and d have 0, e has -5. Thus c is registered first but runs third.
TEST(Sysprop, CallbacksRunByPriorityThenRegistrationOrder) {
    android::add_sysprop_change_callback([] { record('c'); }, 0);
    android::add_sysprop_change_callback([] { record('a'); }, 10);
    android::add_sysprop_change_callback([] { record('d'); }, 0);
    android::add_sysprop_change_callback([] { record('e'); }, -5);
    android::add_sysprop_change_callback([] { record('b'); }, 10);
    android::report_sysprop_change();
    EXPECT_EQ(takeOrder(), "abcde");
    // A report does not use callbacks up: the second one runs the same five again.
    android::report_sysprop_change();
    EXPECT_EQ(takeOrder(), "abcde");
}

std::atomic<int> gNestedRuns{0};

// A callback may register another or report again without deadlock; the new one runs from the
// next report on.
TEST(Sysprop, CallbackMayRegisterAndReport) {
    static std::atomic<bool> registered{false};
    android::add_sysprop_change_callback(
            [] {
                // The nested report below enters this callback again. exchange() returns true on
                // every run but the first, which ends the recursion here.
                if (registered.exchange(true)) return;
                android::add_sysprop_change_callback([] { ++gNestedRuns; }, 0);
                android::report_sysprop_change();
            },
            0);
    android::report_sysprop_change();
    // The nested report runs the new callback once. The outer report, already under way when it
    // was added, must not run it too, or the count would be 2.
    EXPECT_EQ(gNestedRuns, 1);
    android::report_sysprop_change();
    EXPECT_EQ(gNestedRuns, 2);
}

std::atomic<int> gConcurrentRuns{0};

TEST(Sysprop, ConcurrentRegisterAndReport) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) {
                android::add_sysprop_change_callback([] { ++gConcurrentRuns; }, i % 3);
                android::report_sysprop_change();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // How often callbacks ran during the race depends on timing, so the count starts afresh after
    // the joins. One report must then run each of the 4 * 100 registered callbacks exactly once.
    gConcurrentRuns = 0;
    android::report_sysprop_change();
    EXPECT_EQ(gConcurrentRuns, 400);
}

}  // namespace
