// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <dirent.h>
#include <stddef.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace testsupport {

// The descriptors another process has open: the entries of /proc/<pid>/fd (0 when it is gone).
inline size_t openFdCount(pid_t pid) {
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (dir == nullptr) return 0;
    size_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

// The count of another process once it has stopped changing: the same over a quiet spell of
// readings, since a busy machine may still be closing what an earlier step left behind. The last
// count read when the deadline passes first.
inline size_t settledFdCount(pid_t pid,
                             std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                             std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    size_t count = openFdCount(pid);
    auto stableSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const size_t now = openFdCount(pid);
        if (now != count) {
            count = now;
            stableSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - stableSince >= quiet) {
            break;
        }
    }
    return count;
}

// The descriptors this process has open, less the one that reading the folder takes.
inline size_t openFdCount() {
    return openFdCount(getpid()) - 1;
}

// A fixture that fails a test which leaves descriptors open (or closes some it did not open).
class FdLeakTest : public ::testing::Test {
protected:
    void SetUp() override { mOpenBefore = openFdCount(); }
    void TearDown() override { EXPECT_EQ(openFdCount(), mOpenBefore) << "descriptors leaked"; }

private:
    size_t mOpenBefore = 0;
};

}  // namespace testsupport
