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
};

class SpawnProgramTest : public ::testing::TestWithParam<ChildRun> {};

// The child's words arrive through the inherited pipe, so the kernel confirms that a second
// process of this build ran with our descriptor; reading to end of file shows no copy of the
// write end stays open.
TEST_P(SpawnProgramTest, ChildWritesThroughInheritedDescriptorAndReportsItsStatus) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(fds[1], F_SETFD, 0), 0);
    const pid_t pid = spawnProgram(SPAWN_CHILD, {std::to_string(fds[1]), GetParam().text,
                                                 std::to_string(GetParam().status)});
    close(fds[1]);
    ASSERT_GT(pid, 0);

    std::string received;
    char buffer[64];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) received.append(buffer, n);
    close(fds[0]);
    EXPECT_EQ(received, GetParam().text);
    EXPECT_EQ(waitExitStatus(pid), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Runs, SpawnProgramTest,
                         ::testing::Values(ChildRun{"Succeeds", "hello", 0},
                                           ChildRun{"Fails", "", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A child that cannot exec must end, not run on as a copy of the test.
TEST(SpawnProgramFailureTest, MissingProgramExitsWithFailure) {
    const pid_t pid = spawnProgram("/nonexistent/program");
    ASSERT_GT(pid, 0);
    EXPECT_NE(waitExitStatus(pid), 0);
}

}  // namespace
}  // namespace testsupport
