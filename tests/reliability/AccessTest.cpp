// SPDX-License-Identifier: Apache-2.0
// Only the servers' own user (and root) may use them: others are kept out by the modes of the
// runtime directory and sockets, and refused by the servers should they get past those. What
// the servers print carries no descriptor content.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hidl/ServiceManagement.h>

#include "Spawn.h"
#include "Stack.h"
#include "UniqueFd.h"

namespace reliability {
namespace {

using android::hardware::hidl_handle;
using android::hidl::manager::V1_0::IServiceManager;

class AccessTest : public ::testing::Test {
protected:
    // The most permissive umask, so the modes checked are the ones the servers choose.
    AccessTest() : mUmask(umask(0)) {}
    ~AccessTest() override { umask(mUmask); }

    mode_t mUmask;
    Stack mStack;
};

TEST_F(AccessTest, RuntimeDirectoryAndSocketsKeepOthersOut) {
    ASSERT_TRUE(mStack.ok());
    struct stat st;
    ASSERT_EQ(lstat(mStack.runtimeDir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    size_t sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator(mStack.runtimeDir())) {
        SCOPED_TRACE(entry.path());
        ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << "group or others have access";
        sockets += S_ISSOCK(st.st_mode);
    }
    EXPECT_EQ(sockets, 2u) << "the manager's and the service's";
}

TEST_F(AccessTest, AnotherUserCanNeitherLookUpRegisterNorCall) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    ASSERT_TRUE(mStack.ok());
    pid_t peer = testsupport::spawnProgram(
            RELIABILITY_PEER, {"as-nobody", mStack.runtimeDir(), mStack.serviceEndpoint(),
                               std::to_string(mStack.serviceObjectId())});
    int status = testsupport::waitExitStatus(peer);
    if (status == 3) GTEST_SKIP() << "could not become nobody here";
    EXPECT_EQ(status, 0) << "got through: 1 socket, 2 look-up, 4 registration, 8 call";
    // Every registration is still the service's own, but the manager's of itself.
    size_t registrations = 0;
    auto ret = android::hardware::defaultServiceManager()->debugDump([&](const auto& infos) {
        for (const auto& info : infos) {
            const bool manager = info.interfaceName == IServiceManager::descriptor;
            EXPECT_EQ(info.pid, manager ? mStack.managerPid() : mStack.servicePid())
                    << info.interfaceName.c_str();
            ++registrations;
        }
    });
    ASSERT_TRUE(ret.isOk());
    EXPECT_EQ(registrations, 3u);
    EXPECT_TRUE(mStack.zorva()->ping().isOk());
}

// Neither server prints what a stored descriptor holds, nor a stored handle's integers: the
// service's lines show as "fd" a handle's first element, which is an integer only when the
// handle has no descriptor.
TEST_F(AccessTest, NoDescriptorContentOrIntegerIsPrinted) {
    ASSERT_TRUE(mStack.ok());
    const std::string secret = "s3cr3t-payload-7f2a";
    android::hardware::details::UniqueFd file(memfd_create("secret", MFD_CLOEXEC));
    ASSERT_EQ(write(file.get(), secret.data(), secret.size()), static_cast<ssize_t>(secret.size()));
    struct Row {
        const char* name;
        std::vector<int> fds;
        std::vector<int> ints;
        int shownAsFd;  // the integer the lines show as "fd", or 0 for none
    } rows[] = {
            {"one descriptor and integers", {file.get()}, {0x5ec2e7, 0x5ec2e8}, 0},
            {"integers only", {}, {0x5ec2f1, 0x5ec2f2}, 0x5ec2f1},
            {"two descriptors and integers", {file.get(), file.get()}, {0x5ec2fa}, 0},
    };
    for (const Row& row : rows) {
        native_handle_t* handle = makeHandle(row.fds, row.ints);
        ASSERT_TRUE(mStack.zorva()->SetAppFlag(row.name, hidl_handle(handle)).isOk());
        native_handle_delete(handle);
        bool fetched = false;
        ASSERT_TRUE(mStack.zorva()
                            ->GetAppFlag(row.name, [&](int32_t result,
                                                       const hidl_handle&) { fetched = result; })
                            .isOk());
        EXPECT_TRUE(fetched) << row.name;
    }
    const std::string service = mStack.serviceOutput();
    for (const Row& row : rows) {
        for (int value : row.ints) {
            const std::string shown = std::to_string(value);
            size_t times = 0;
            for (size_t at = service.find(shown); at != std::string::npos;
                 at = service.find(shown, at + 1)) {
                ++times;
            }
            // Stored once, fetched once: the first integer of an integers-only handle is the
            // "fd" of both lines that show one.
            EXPECT_EQ(value == row.shownAsFd ? 2u : 0u, times) << row.name << ": " << service;
            if (value == row.shownAsFd) {
                EXPECT_NE(service.find(std::string("setappflag: name ") + row.name + ", fd " +
                                       shown + "\n"),
                          std::string::npos)
                        << service;
            }
            EXPECT_EQ(mStack.managerOutput().find(shown), std::string::npos) << row.name;
        }
    }
    for (const std::string& printed : {service, mStack.managerOutput()}) {
        EXPECT_EQ(printed.find(secret), std::string::npos) << printed;
    }
}

}  // namespace
}  // namespace reliability
