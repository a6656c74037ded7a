// SPDX-License-Identifier: Apache-2.0
#include "TempDir.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "PipeProbe.h"
#include "Spawn.h"
#include "Wait.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

TEST(TempDirTest, GoesWithItsContentAndLeavesNoProcess) {
    fs::path path;
    {
        TempDir dir("zorva-tempdir-test");
        path = dir.path();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        fs::create_directory(path / "sub");
        std::ofstream(path / "sub" / "file") << "x";
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "the guard was reaped";
    EXPECT_EQ(errno, ECHILD);
}

// The guard holds none of our descriptors: a pipe end it kept would hide an end of file.
TEST(TempDirTest, GuardKeepsNoDescriptorOfItsOwner) {
    Pipe pipe;
    ASSERT_EQ(fcntl(pipe.writeFd(), F_SETFD, 0), 0) << "even one without close-on-exec";
    TempDir dir("zorva-tempdir-test");
    pipe.closeWrite();
    EXPECT_TRUE(seesEndOfFile(pipe.readFd()));
}

struct OwnerEnd {
    const char* name;
    void (*end)();
};

class TempDirOwnerEndTest : public ::testing::TestWithParam<OwnerEnd> {};

// An owner that never runs its destructors (killed, aborted, or exiting at once) still leaves
// nothing: its guard removes the folder.
TEST_P(TempDirOwnerEndTest, GuardRemovesTheFolder) {
    Pipe named;
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        auto* dir = new TempDir("zorva-tempdir-test");  // never deleted: the owner just ends
        std::ofstream(dir->path() / "file") << "x";
        const std::string path = dir->path().string() + "\n";
        if (write(named.writeFd(), path.data(), path.size()) != static_cast<ssize_t>(path.size()))
            _exit(1);
        GetParam().end();
        _exit(1);
    }
    named.closeWrite();
    std::string path;
    char c;
    while (read(named.readFd(), &c, 1) == 1 && c != '\n') path += c;
    waitExitStatus(owner);
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(path); }, std::chrono::seconds(10))) << path;
}

INSTANTIATE_TEST_SUITE_P(Ends, TempDirOwnerEndTest,
                         ::testing::Values(OwnerEnd{"Killed", [] { raise(SIGKILL); }},
                                           OwnerEnd{"Aborted", [] { abort(); }},
                                           OwnerEnd{"ExitsAtOnce", [] { _exit(0); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testsupport
