// SPDX-License-Identifier: Apache-2.0
#include "Spawn.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

struct ChildRun {
    const char* name;
    const char* text;
    int status;
    // How the pipe's write end reaches the child: as its standard output, or under its own
    // number, handed over or not when only handed descriptors may pass.
    bool asStdout = false;
    bool onlyInherit = false;
    bool handed = false;
    const char* received = text;
    int exitStatus = status;  // 101: the child could not write
};

class SpawnProgramTest : public ::testing::TestWithParam<ChildRun> {};

// The child's words arrive through the pipe, so the kernel confirms that a second process of
// this build ran with our descriptor; reading to end of file shows no copy of the write end stays
// open. A descriptor the options keep from the child cannot be written.
TEST_P(SpawnProgramTest, ChildWritesThroughTheDescriptorItGetsAndReportsItsStatus) {
    const ChildRun& run = GetParam();
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    SpawnOptions options;
    options.onlyInherit = run.onlyInherit;
    if (run.asStdout) {
        options.out = fds[1];
    } else {
        ASSERT_EQ(fcntl(fds[1], F_SETFD, 0), 0);
    }
    if (run.handed) options.inherit = {fds[1]};
    const std::string target = run.asStdout ? "1" : std::to_string(fds[1]);
    const pid_t pid =
            spawnProgram(SPAWN_CHILD, {target, run.text, std::to_string(run.status)}, options);
    close(fds[1]);
    ASSERT_GT(pid, 0);

    std::string received;
    char buffer[64];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) received.append(buffer, n);
    close(fds[0]);
    EXPECT_EQ(received, run.received);
    EXPECT_EQ(waitExitStatus(pid), run.exitStatus);
}

INSTANTIATE_TEST_SUITE_P(
        Runs, SpawnProgramTest,
        ::testing::Values(ChildRun{"Succeeds", "hello", 0}, ChildRun{"Fails", "", 3},
                          ChildRun{"HandedUnderItsNumber", "hello", 0, false, true, true},
                          ChildRun{"NotHanded", "hello", 0, false, true, false, "", 101},
                          ChildRun{"AsStandardOutput", "hello", 0, true, true, false}),
        [](const auto& info) { return std::string(info.param.name); });

// A child that cannot exec must end, not run on as a copy of the test.
TEST(SpawnProgramFailureTest, MissingProgramExitsWithFailure) {
    const pid_t pid = spawnProgram("/nonexistent/program");
    ASSERT_GT(pid, 0);
    EXPECT_NE(waitExitStatus(pid), 0);
}

}  // namespace
}  // namespace testsupport
