// SPDX-License-Identifier: Apache-2.0
// One convention for every program and script: 0 success, 1 a failure of the work, 2 a usage
// error in one line that points at --help; --help says what it does and names the environment it
// reads. (The service reads no arguments at all: nothing to test here.)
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
    std::string name;  // as its lines name it
    std::string path;
    std::vector<std::string> mentions;  // what its --help must name: the environment, and more
    bool script = false;
};

std::vector<Program> programs() {
    const std::vector<std::string> runtimeDir{"HWBINDER_DIR", "XDG_RUNTIME_DIR",
                                              "/tmp/hwbinder-<uid>"};
    std::vector<std::string> zorva = runtimeDir;
    for (const char* name : {"ATRACE_TAGS", "ATRACE_FILE", "HAL_INSTRUMENTATION_ENABLE",
                             "HAL_INSTRUMENTATION_PATH", "PATH", "--timeout"}) {
        zorva.push_back(name);
    }
    std::vector<Program> all{{"zorva", ZORVA, zorva},
                             {"lshal", testsupport::lshalPath(), runtimeDir},
                             {"hwservicemanager", testsupport::hwservicemanagerPath(), runtimeDir},
                             {"trace-summary", TRACE_SUMMARY, {"Environment: none."}}};
    const std::vector<std::string> buildDir{"ZORVA_BUILD_DIR"};
    const std::vector<std::string> jobs{"ZORVA_JOBS"};
    const struct {
        const char* name;
        std::vector<std::string> mentions;
    } scripts[] = {
            // scripts/test names each of its passes and the time it takes.
            {"scripts/test",
             {"scripts/spdx-check", "scripts/layering", "scripts/test-native",
              "scripts/test-private-copy", "scripts/fuzz", "scripts/test-asan", "scripts/test-tsan",
              "scripts/test-aarch64", " s)", "In all: "}},
            {"scripts/run", {"ZORVA_BUILD_DIR", "HWBINDER_DIR", "XDG_RUNTIME_DIR", "Ctrl-C"}},
            {"scripts/test-native", {"ZORVA_BUILD_DIR", "ZORVA_JOBS"}},
            {"scripts/test-asan", jobs},
            {"scripts/test-tsan", jobs},
            {"scripts/test-aarch64", {"ZORVA_AARCH64_BUILD_DIR", "ZORVA_JOBS"}},
            {"scripts/test-private-copy", buildDir},
            {"scripts/fuzz", {"ZORVA_FUZZ_BUILD_DIR", "ZORVA_JOBS"}},
            {"scripts/fuzz-coverage", {"ZORVA_FUZZ_COVERAGE_DIR", "ZORVA_FUZZ_BUILD_DIR"}},
            {"scripts/soak", buildDir},
            {"scripts/fd-hygiene", buildDir},
            {"scripts/install-deps", {"Environment: none."}},
            {"scripts/setup-cross-aarch64", {"Environment: none."}},
            {"scripts/spdx-check", {"Environment: none."}},
            {"scripts/layering", buildDir},
            {"bench/run", {"ZORVA_BENCH_BUILD_DIR"}},
            {"bench/plot-latency", {"Environment: none."}},
    };
    for (const auto& script : scripts) {
        all.push_back(
                {script.name, std::string(SOURCE_DIR) + "/" + script.name, script.mentions, true});
    }
    return all;
}

TEST(ExitCodes, HelpNamesTheEnvironmentAndABadWordIsOneLineWithStatus2) {
    Sandbox box;
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        toolstest::RunOptions options;
        options.script = program.script;
        RunResult help = box.run(program.path, {"--help"}, options);
        EXPECT_EQ(0, help.status);
        EXPECT_EQ(0u, help.out.find("usage: " + program.name)) << help.out;
        EXPECT_NE(std::string::npos, help.out.find("Exit status:")) << help.out;
        for (const std::string& mention : program.mentions) {
            EXPECT_NE(std::string::npos, help.out.find(mention)) << mention;
        }
        EXPECT_EQ("", help.err);

        // An unknown option alone, and one followed by a word: nothing is started for either.
        for (const std::vector<std::string>& words :
             std::vector<std::vector<std::string>>{{"--bogus"}, {"-x", "y"}}) {
            RunResult bad = box.run(program.path, words, options);
            EXPECT_EQ(2, bad.status) << words[0];
            EXPECT_EQ("", bad.out);
            const std::string pointer = "(see " + program.name + " --help)\n";
            EXPECT_EQ(0u, bad.err.find(program.name + ": ")) << bad.err;
            EXPECT_EQ(bad.err.size() - pointer.size(), bad.err.rfind(pointer)) << bad.err;
            EXPECT_EQ(1, std::count(bad.err.begin(), bad.err.end(), '\n')) << bad.err;
        }
    }
}

// With no service manager the work fails: status 1, one line on stderr, the same words in zorva
// and lshal.
TEST(ExitCodes, NoServiceManagerIsAFailureOfTheWork) {
    Sandbox box;
    const std::string noManager =
            "no service manager runs (start hwservicemanager, as "
            "scripts/run does)\n";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"info"}, {"get", "name"}, {"set", "name"}}) {
        RunResult r = box.zorva(args);
        EXPECT_EQ(1, r.status) << args[0];
        EXPECT_EQ("zorva " + args[0] + ": " + noManager, r.err);
    }
    RunResult lshal = box.run(testsupport::lshalPath(), {});
    EXPECT_EQ(1, lshal.status);
    EXPECT_EQ("lshal: " + noManager, lshal.err);

    // A second manager on the same directory is refused.
    ASSERT_TRUE(box.startManager());
    RunResult second = box.run(testsupport::hwservicemanagerPath(), {});
    EXPECT_EQ(1, second.status);
    EXPECT_EQ("hwservicemanager: another service manager runs in " + box.dir() + "\n", second.err);
}

}  // namespace
