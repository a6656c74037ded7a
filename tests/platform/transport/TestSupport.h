// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <gtest/gtest.h>
#include <hwbinder/IBinder.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FdCount.h"
#include "Wait.h"

namespace zorva_test {

// Descriptors open in a process (from /proc/<pid>/fd).
inline size_t countFds(pid_t pid) {
    return testsupport::openFdCount(pid);
}

using testsupport::waitUntil;

// Runs transport_helper with the arguments (under the build's emulator, if any); its alarm ends
// it if it hangs.
pid_t spawnHelper(const std::vector<std::string>& args);
// Waits for the helper: its exit status, -1 when it was killed.
int waitHelper(pid_t pid);

// The runtime directory all tests share, created for this run and removed after it.
const std::string& runtimeDir();

// Counts how often it was told, for death notices.
class DeathCounter : public android::hardware::IBinder::DeathRecipient {
public:
    void binderDied(const android::wp<android::hardware::IBinder>& who) override;
    bool waitForDeaths(int count);
    int deaths();
    android::wp<android::hardware::IBinder> lastWho();

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    int mDeaths = 0;
    android::wp<android::hardware::IBinder> mWho;
};

// A helper serving as the context manager, for one test.
class ManagerFixture : public ::testing::Test {
protected:
    virtual int managerThreads() const { return 4; }
    void startManager(int threads);
    void SetUp() override;
    void TearDown() override;
    void killManager();

    pid_t mManagerPid = -1;
    android::sp<android::hardware::IBinder> mManager;
    android::sp<DeathCounter> mDeaths;
};

}  // namespace zorva_test
