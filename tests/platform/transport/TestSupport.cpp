// SPDX-License-Identifier: Apache-2.0
#include "TestSupport.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include <hwbinder/ProcessState.h>

#include "Spawn.h"
#include "TempDir.h"
#include "TestObjects.h"

namespace zorva_test {

namespace {

// Prepares what the transport tests share: a temporary runtime directory for the whole run and a
// manager process for each fixture test. gDir keeps the directory's path, so a test that points
// HWBINDER_DIR elsewhere can restore it. ManagerFixture spawns the helper, waits for its ready
// byte, then links a DeathCounter to the manager's proxy. killManager relies on that counter to
// learn that this process has seen the death.
std::string gDir;

class RuntimeDirEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        mDir = std::make_unique<testsupport::TempDir>("zorva-hwbinder");
        ASSERT_FALSE(mDir->path().empty());
        gDir = mDir->path().string();
        setenv("HWBINDER_DIR", gDir.c_str(), 1);
        // A native handle of 1024 descriptors needs room above the usual soft limit.
        rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        // Writing to a peer that has gone then fails with EPIPE instead of killing the test
        // process.
        signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override { mDir.reset(); }

private:
    std::unique_ptr<testsupport::TempDir> mDir;
};

// Registers during static initialization, before the tests run; GoogleTest takes ownership and
// deletes the environment.
[[maybe_unused]] ::testing::Environment* const gEnvironment =
        ::testing::AddGlobalTestEnvironment(new RuntimeDirEnvironment());

}  // namespace

const std::string& runtimeDir() {
    return gDir;
}

pid_t spawnHelper(const std::vector<std::string>& args) {
    return testsupport::spawnProgram(HELPER_PATH, args);
}

int waitHelper(pid_t pid) {
    return testsupport::waitExitStatus(pid);
}

void DeathCounter::binderDied(const android::wp<android::hardware::IBinder>& who) {
    std::lock_guard<std::mutex> lock(mLock);
    ++mDeaths;
    mWho = who;
    mChanged.notify_all();
}

bool DeathCounter::waitForDeaths(int count) {
    std::unique_lock<std::mutex> lock(mLock);
    // The count is a total since construction, and deaths before the wait are included: after one
    // death, waiting for 1 returns at once and waiting for 2 needs one more.
    return mChanged.wait_for(lock, std::chrono::seconds(5), [&] { return mDeaths >= count; });
}

int DeathCounter::deaths() {
    std::lock_guard<std::mutex> lock(mLock);
    return mDeaths;
}

android::wp<android::hardware::IBinder> DeathCounter::lastWho() {
    std::lock_guard<std::mutex> lock(mLock);
    return mWho;
}

void ManagerFixture::startManager(int threads) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    mManagerPid = spawnHelper({"manager", std::to_string(threads), std::to_string(ready[1])});
    // With our copy of the write end closed, a helper that exits before it is ready makes the read
    // below return 0 instead of blocking.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the manager did not start";
    close(ready[0]);
    mManager = android::hardware::ProcessState::self()->getContextObject(nullptr);
    ASSERT_NE(mManager, nullptr);
    mDeaths = new DeathCounter();
    ASSERT_EQ(mManager->linkToDeath(mDeaths), android::OK);
    // Opens this thread's connection, so that descriptor counts taken later are stable.
    android::hardware::Parcel request, reply;
    writeHeader(&request);
    ASSERT_EQ(mManager->transact(kPing, request, &reply), android::OK);
}

void ManagerFixture::SetUp() {
    // A hung test ends by SIGALRM after 30 seconds; TearDown cancels the alarm.
    alarm(30);
    startManager(managerThreads());
}

void ManagerFixture::killManager() {
    // Lets TearDown run after a test has killed the manager itself. The check also matters because
    // kill with a pid of -1 would signal every process we may signal.
    if (mManagerPid <= 0) return;
    kill(mManagerPid, SIGKILL);
    waitHelper(mManagerPid);
    mManagerPid = -1;
    // Later tests start a new manager; this one's proxy must be known dead first.
    if (mDeaths != nullptr) {
        EXPECT_TRUE(mDeaths->waitForDeaths(1));
    }
}

void ManagerFixture::TearDown() {
    killManager();
    mManager = nullptr;
    alarm(0);
}

}  // namespace zorva_test
