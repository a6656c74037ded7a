// SPDX-License-Identifier: Apache-2.0
// One convention for every program: 0 success, 1 a failure of the work, 2 a usage error in one
// line that points at --help; --help names the environment each program reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestRuntime.h"
#include "ToolRunner.h"

namespace {

using toolstest::RunResult;
using toolstest::Sandbox;

struct Program {
    std::string name;
    std::string path;
    std::vector<std::string> environment;  // every variable its --help must name
};

std::vector<Program> programs() {
    const std::vector<std::string> runtimeDir{"HWBINDER_DIR", "XDG_RUNTIME_DIR",
                                              "/tmp/hwbinder-<uid>"};
    std::vector<std::string> zorva = runtimeDir;
    for (const char* name : {"ATRACE_TAGS", "ATRACE_FILE", "HAL_INSTRUMENTATION_ENABLE",
                             "HAL_INSTRUMENTATION_PATH", "PATH"}) {
        zorva.push_back(name);
    }
    return {{"zorva", ZORVA, zorva},
            {"lshal", testsupport::lshalPath(), runtimeDir},
            {"hwservicemanager", testsupport::hwservicemanagerPath(), runtimeDir},
            {"trace-summary", TRACE_SUMMARY, {"Environment: none."}}};
}

TEST(ExitCodes, HelpNamesTheEnvironmentAndABadWordIsOneLineWithStatus2) {
    Sandbox box;
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        RunResult help = box.run(program.path, {"--help"});
        EXPECT_EQ(0, help.status);
        EXPECT_EQ(0u, help.out.find("usage: " + program.name)) << help.out;
        EXPECT_NE(std::string::npos, help.out.find("Exit status:")) << help.out;
        for (const std::string& variable : program.environment) {
            EXPECT_NE(std::string::npos, help.out.find(variable)) << variable;
        }
        EXPECT_EQ("", help.err);

        RunResult bad = box.run(program.path, {"-x", "y"});
        EXPECT_EQ(2, bad.status);
        EXPECT_EQ("", bad.out);
        const std::string pointer = "(see " + program.name + " --help)\n";
        EXPECT_EQ(0u, bad.err.find(program.name + ": ")) << bad.err;
        EXPECT_EQ(bad.err.size() - pointer.size(), bad.err.rfind(pointer)) << bad.err;
        EXPECT_EQ(1, std::count(bad.err.begin(), bad.err.end(), '\n')) << bad.err;
    }
}

// With no service manager the work fails: status 1, one line on stderr.
TEST(ExitCodes, NoServiceManagerIsAFailureOfTheWork) {
    Sandbox box;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"info"}, {"get", "name"}, {"set", "name"}}) {
        RunResult r = box.zorva(args);
        EXPECT_EQ(1, r.status) << args[0];
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    }
    RunResult lshal = box.run(testsupport::lshalPath(), {});
    EXPECT_EQ(1, lshal.status);
    EXPECT_EQ("lshal: no service manager runs (is hwservicemanager started?)\n", lshal.err);

    // A second manager on the same directory is refused.
    ASSERT_TRUE(box.startManager());
    RunResult second = box.run(testsupport::hwservicemanagerPath(), {});
    EXPECT_EQ(1, second.status);
    EXPECT_NE(std::string::npos, second.err.find("another service manager")) << second.err;
}

}  // namespace
