// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"

namespace testsupport {

// A program started in a TestRuntime. Its standard output comes back through a pipe, its
// standard error goes to a file; it is killed (SIGKILL) and reaped when the object goes, and
// also dies with the test process.
class RunningProgram {
public:
    RunningProgram(pid_t pid, int stdoutFd, std::string stderrPath);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return mPid; }

    // The next line of its standard output, without the newline; false at its end or when none
    // comes within the limit.
    bool readLine(std::string* line, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Takes the first line equal to `expected` (false when none comes); the lines it passes
    // over stay for readLine() and later waits, in order.
    bool waitForLine(const std::string& expected,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Its exit code (128 + the signal when killed), or -1 when it does not end within the limit.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Sends the signal and reaps it; answers what wait() answers.
    int kill(int signal = SIGKILL);
    bool running();

    // What it wrote to standard error so far.
    std::string errorOutput() const;

    // Stops reading its standard output: the pipe has no reader left, so that its writes there
    // fail (or end it with SIGPIPE).
    void closeOutput();

private:
    bool readOutputLine(std::string* line, std::chrono::steady_clock::time_point end);

    pid_t mPid;
    int mStdout;
    std::string mStdoutBuffer;
    std::deque<std::string> mPassedOver;
    std::string mStderrPath;
    int mStatus = -1;
};

// A private runtime directory for one test: HWBINDER_DIR points at it (for this process and
// every program it starts) until the object goes, when its manager is killed and the directory
// removed. Declare it before the programs it starts, so that they go first. By default it starts
// the built hwservicemanager and waits until it answers. It also arms alarm() so that a hung test
// fails instead of stalling the run.
class TestRuntime {
public:
    explicit TestRuntime(bool withManager = true);
    ~TestRuntime();
    TestRuntime(const TestRuntime&) = delete;
    TestRuntime& operator=(const TestRuntime&) = delete;

    // The directory exists and, when asked for, the manager answers.
    bool ready() const { return mReady; }
    const std::string& dir() const { return mDir; }

    // Starts a built program in this runtime, as this process's user. A program that must act
    // as another user changes user itself (OtherUser.h): that user may not be able to reach
    // the build tree to execute it.
    std::unique_ptr<RunningProgram> start(const std::string& path,
                                          const std::vector<std::string>& args = {});

    // Starts hwservicemanager and waits until it accepts connections; false when it does not.
    bool startManager();
    RunningProgram* manager() { return mManager.get(); }
    void stopManager() { mManager.reset(); }

    // This process's environment with HWBINDER_DIR set, for runProgram().
    std::vector<std::string> environment() const;

private:
    TempDir mTempDir;
    std::string mDir;
    std::string mSavedDir;
    bool mHadDir = false;
    bool mReady = false;
    int mLogCount = 0;
    std::unique_ptr<RunningProgram> mManager;
};

// Points HWBINDER_DIR at a folder that can never be made, for what this process does after a
// test. Unset, a thread that acts late (one that waits for a new manager once the test's has
// gone) would make the default folder in /tmp; left as it was, the test's folder again.
void forgetRuntimeDir();

// Path of the built hwservicemanager and lshal.
const char* hwservicemanagerPath();
const char* lshalPath();

}  // namespace testsupport
