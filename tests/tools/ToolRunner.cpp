// SPDX-License-Identifier: Apache-2.0
#include "ToolRunner.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "RunProgram.h"
#include "Spawn.h"

// Starts programs as child processes and collects what they print. A Child builds the environment,
// sends output to files and spawns the program, then reaps it through wait() or kill().
// Sandbox::run takes a Child to its end and reads those files back, while the service stays a
// member Child that outlives single runs. Starting a service leans on run() too, listing the
// registrations until the wanted one shows a process id.
extern char** environ;

namespace toolstest {

namespace {

std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

}  // namespace

// A file that is missing or cannot be opened reads as empty text, so a test can poll for content
// before the file exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Child::Child(const std::string& path, const std::vector<std::string>& args,
             const RunOptions& options, const std::string& outPath, const std::string& errPath) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool replaced = false;
        // Names are compared whole, so LISTEN_FDS=9 displaces an inherited LISTEN_FDS but leaves
        // LISTEN_FDNAMES alone. Dropping the inherited entry keeps it from competing with the
        // added one.
        for (const std::string& added : options.env) replaced |= nameOf(added) == nameOf(*entry);
        if (!replaced) env.push_back(*entry);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());

    testsupport::SpawnOptions spawn;
    spawn.in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Truncation means a reused path holds the output of the latest program only.
    spawn.out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    spawn.err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    spawn.environment = &env;
    // Only what the test hands over: a leak of the program's parent cannot help it.
    spawn.onlyInherit = true;
    spawn.inherit = options.inherit;
    spawn.native = options.script;
    if (spawn.in >= 0 && spawn.out >= 0 && spawn.err >= 0) {
        // Any negative result is folded into -1, which wait() and kill() take as nothing to act
        // on.
        mPid = std::max(testsupport::spawnProgram(path, args, spawn), pid_t{-1});
    }
    // The parent's copies are closed even if one open failed and nothing was spawned.
    for (int fd : {spawn.in, spawn.out, spawn.err}) {
        if (fd >= 0) close(fd);
    }
    EXPECT_GT(mPid, 0) << "cannot start " << path;
}

Child::~Child() {
    kill();
}

int Child::wait() {
    // A second call, or one on a program that did not start, returns the stored status (-1 at
    // first) instead of waiting again.
    if (mPid <= 0) return mStatus;
    const int status = testsupport::waitExitStatus(mPid);
    // Once reaped, the number may belong to another process, so kill() must no longer see it.
    mPid = -1;
    mStatus = status;
    return mStatus;
}

void Child::kill() {
    if (mPid <= 0) return;
    ::kill(mPid, SIGKILL);
    wait();
}

Sandbox::~Sandbox() {
    // Before the runtime goes: the service must not outlive its manager's folder.
    mService.reset();
}

RunResult Sandbox::run(const std::string& program, const std::vector<std::string>& args,
                       const RunOptions& options) {
    // The counter gives each run its own pair of files: run0.out and run0.err, then run1.out and
    // run1.err.
    const std::string stem = path("run" + std::to_string(mRuns++));
    RunResult result;
    {
        Child child(program, args, options, stem + ".out", stem + ".err");
        result.status = child.wait();
    }
    result.out = readFile(stem + ".out");
    result.err = readFile(stem + ".err");
    return result;
}

RunResult Sandbox::zorva(const std::vector<std::string>& args, const RunOptions& options) {
    return run(ZORVA, args, options);
}

// Readiness is the registration, as lshal lists it: asking the service itself would add calls
// to the traces and profiles the tests read, and a connection of this process would stay open in
// it and change the descriptor counts the tests compare.
bool Sandbox::startService(const RunOptions& options) {
    return startServiceProgram(SERVICE, {}, options);
}

bool Sandbox::startServiceProgram(const std::string& program, const std::vector<std::string>& args,
                                  const RunOptions& options) {
    mService = std::make_unique<Child>(program, args, options, path("service.out"),
                                       path("service.err"));
    // The pauses add up to 5 s (500 times 10 ms), and the lshal runs come on top.
    for (int i = 0; i < 500; ++i) {
        const std::string table = run(testsupport::lshalPath(), {}).out;
        if (testsupport::lshalPid(table, "android.hardware.zorva@1.0::IZorva", "default") > 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

size_t Sandbox::serviceFdsOn(int fd) const {
    struct stat mine;
    if (mService == nullptr || fstat(fd, &mine) != 0) return 0;
    const std::string folder = "/proc/" + std::to_string(mService->pid()) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    size_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        struct stat theirs;
        // stat() follows the /proc link to the open file itself, so pipes and sockets match by
        // device and inode although they have no path.
        if (entry->d_name[0] != '.' && stat((folder + "/" + entry->d_name).c_str(), &theirs) == 0 &&
            theirs.st_dev == mine.st_dev && theirs.st_ino == mine.st_ino) {
            ++count;
        }
    }
    closedir(dir);
    return count;
}

pid_t Sandbox::servicePid() const {
    return mService != nullptr ? mService->pid() : -1;
}

}  // namespace toolstest
