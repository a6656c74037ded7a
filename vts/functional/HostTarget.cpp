// SPDX-License-Identifier: Apache-2.0
// On the host the test starts what init starts on a device: a private runtime directory with the
// built service manager, and the built service in it, before the first test.
#include <android/hardware/zorva/1.0/IZorva.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <memory>

#include "Spawn.h"
#include "Target.h"
#include "TestRuntime.h"
#include "Wait.h"

using ::android::hardware::zorva::V1_0::IZorva;

namespace zorva_vts {

namespace {

class HostHarness : public ::testing::Environment {
public:
    void SetUp() override {
        mRuntime = std::make_unique<testsupport::TestRuntime>();
        ASSERT_TRUE(mRuntime->ready()) << "no service manager";
        startService();
    }
    void TearDown() override {
        mService.reset();
        mRuntime.reset();
    }

    void startService() {
        mService.reset();
        mService = mRuntime->start(SERVICE);
        ASSERT_NE(nullptr, mService);
        ASSERT_TRUE(mService->waitForLine("=== zorva ===start service")) << mService->errorOutput();
        // A look-up may still name a program that has just been killed; only a live one answers.
        ASSERT_TRUE(testsupport::waitUntil(
                [] {
                    ::android::sp<IZorva> zorva = IZorva::tryGetService();
                    return zorva != nullptr && zorva->ping().isOk();
                },
                std::chrono::seconds(20)))
                << "the service did not register: " << mService->errorOutput();
    }

private:
    std::unique_ptr<testsupport::TestRuntime> mRuntime;
    std::unique_ptr<testsupport::RunningProgram> mService;
};

// gtest owns it; restoreService() needs to reach it.
HostHarness* const gHarness =
        static_cast<HostHarness*>(::testing::AddGlobalTestEnvironment(new HostHarness));

}  // namespace

std::vector<std::string> instanceNames() {
    // The instance that service/android.hardware.zorva@1.0-service.xml declares.
    return {"default"};
}

pid_t startServiceProgram() {
    const pid_t pid = testsupport::spawnProgram(SERVICE);
    return pid > 0 ? pid : -1;
}

pid_t startSelf(const std::vector<std::string>& args) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) return -1;
    const pid_t pid = testsupport::spawnProgram(std::string(self, length), args);
    return pid > 0 ? pid : -1;
}

void restoreService() {
    gHarness->startService();
}

bool managerRefusesSecondRegistration() {
    return true;
}

}  // namespace zorva_vts
