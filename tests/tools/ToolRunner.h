// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "TestRuntime.h"

// Runs the programs of tools/ (and the service they talk to) as separate processes, standard input
// from /dev/null, in a private hardware binder directory per test.
namespace toolstest {

struct RunOptions {
    std::vector<int> inherit;      // descriptors the program gets under the same numbers
    std::vector<std::string> env;  // NAME=value entries added to (or replacing in) the environment
    bool script = false;           // a script of the repository: never under a cross emulator
};

inline RunOptions inheriting(std::vector<int> fds) {
    RunOptions options;
    options.inherit = std::move(fds);
    return options;
}
inline RunOptions withEnv(std::vector<std::string> env) {
    RunOptions options;
    options.env = std::move(env);
    return options;
}

struct RunResult {
    int status = -1;  // exit status; -1 when it was killed by a signal or could not be run
    std::string out;
    std::string err;
};

// A started program; killed (if still running) and reaped when it goes.
class Child {
public:
    Child(const std::string& path, const std::vector<std::string>& args, const RunOptions& options,
          const std::string& outPath, const std::string& errPath);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return mPid; }
    // Waits for the exit; answers the status as RunResult::status does.
    int wait();
    void kill();

private:
    pid_t mPid = -1;
    int mStatus = -1;
};

// A test's own runtime (its folder is HWBINDER_DIR for this process and its children, and an
// alarm ends a test that hangs), with the programs of this build started in it.
class Sandbox {
public:
    Sandbox() = default;
    ~Sandbox();

    const std::string& dir() const { return mRuntime.dir(); }
    std::string path(const std::string& name) const { return dir() + "/" + name; }

    // Runs a program to its end; its output is collected from files, so nothing can block.
    RunResult run(const std::string& path, const std::vector<std::string>& args,
                  const RunOptions& options = {});
    // The same for the zorva client.
    RunResult zorva(const std::vector<std::string>& args, const RunOptions& options = {});

    bool startManager() { return mRuntime.startManager(); }
    pid_t managerPid() { return mRuntime.manager() != nullptr ? mRuntime.manager()->pid() : -1; }
    // Starts the service; whether it registered in time.
    bool startService(const RunOptions& options = {});
    // The same for another program that registers as IZorva/default in its place.
    bool startServiceProgram(const std::string& path, const std::vector<std::string>& args,
                             const RunOptions& options = {});
    pid_t servicePid() const;
    // How many descriptors of the service refer to the same file as fd, as the kernel tells.
    size_t serviceFdsOn(int fd) const;

private:
    testsupport::TestRuntime mRuntime{false /* withManager */};
    int mRuns = 0;
    std::unique_ptr<Child> mService;
};

std::string readFile(const std::string& path);

}  // namespace toolstest
