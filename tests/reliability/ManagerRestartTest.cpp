// SPDX-License-Identifier: Apache-2.0
// The real zorva service against the service manager: a second service program is refused
// while the first serves, and the first outlives a restart of the manager with what it keeps.
#include <android/hardware/zorva/1.0/IZorva.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hidl/ServiceManagement.h>

#include "RunProgram.h"
#include "Stack.h"
#include "TestRuntime.h"

namespace reliability {
namespace {

using android::sp;
using android::hardware::hidl_handle;
using android::hardware::zorva::V1_0::IZorva;
using namespace std::chrono_literals;

constexpr char kBanner[] = "=== zorva ===start service";
// What a process says once when the manager it registered with died.
constexpr char kWaiting[] = "waiting for a new one to register 1 services";

class ManagerRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mRuntime.ready());
        mService = mRuntime.start(ZORVA_SERVICE);
        ASSERT_TRUE(mService->waitForLine(kBanner));
        ASSERT_TRUE(waitUntil(
                [&] { return (mZorva = IZorva::tryGetService("default")) != nullptr; }, 10s));
    }

    testsupport::TestRuntime mRuntime;
    std::unique_ptr<testsupport::RunningProgram> mService;
    sp<IZorva> mZorva;
};

// Started by hand beside the running one: the newcomer writes its banner, one log line that
// names the instance held and its holder, and exits 1; the first goes on serving.
TEST_F(ManagerRestartTest, ASecondServiceProgramIsRefusedAndTheFirstServesOn) {
    auto second = mRuntime.start(ZORVA_SERVICE);
    std::string line;
    ASSERT_TRUE(second->readLine(&line));
    EXPECT_EQ(kBanner, line);
    EXPECT_EQ(1, second->wait());
    EXPECT_FALSE(second->readLine(&line, 100ms)) << "also wrote: " << line;
    const std::string log = second->errorOutput();
    const std::string held = std::string(IZorva::descriptor) + "/default is held by pid " +
                             std::to_string(mService->pid());
    EXPECT_NE(std::string::npos, log.find(held)) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "more than one line: " << log;

    EXPECT_EQ(mService->pid(), registeredPid());
    sp<IZorva> found = IZorva::tryGetService("default");
    ASSERT_NE(nullptr, found);
    EXPECT_TRUE(found->GetAppFlag("any", [](int32_t, const hidl_handle&) {}).isOk());
}

// The manager killed and started again: the service registers again by itself, and a client
// started afterwards fetches what was stored before.
TEST_F(ManagerRestartTest, TheServiceOutlivesARestartOfTheManagerWithWhatItKeeps) {
    const std::string content = "stored before the restart\n";
    int memfd = memfd_create("kept", MFD_CLOEXEC);
    ASSERT_EQ(static_cast<ssize_t>(content.size()),
              pwrite(memfd, content.data(), content.size(), 0));
    native_handle_t* handle = makeHandle({memfd});
    ASSERT_TRUE(mZorva->SetAppFlag("kept", hidl_handle(handle)).isOk());
    native_handle_delete(handle);
    close(memfd);

    mRuntime.stopManager();
    ASSERT_TRUE(mRuntime.startManager());
    auto client = mRuntime.start(ZORVA_CLI, {"get", "kept", "--cat", "--wait", "10"});
    std::string fetched;
    EXPECT_TRUE(client->readLine(&fetched)) << client->errorOutput();
    EXPECT_EQ(content, fetched + "\n");
    EXPECT_EQ(0, client->wait());

    auto table = testsupport::runProgram(testsupport::lshalPath(), {}, mRuntime.environment());
    EXPECT_EQ(mService->pid(), testsupport::lshalPid(table.output, IZorva::descriptor, "default"))
            << table.output;
    EXPECT_EQ(1u, testsupport::occurrences(mService->errorOutput(), kWaiting))
            << mService->errorOutput();
}

}  // namespace
}  // namespace reliability
