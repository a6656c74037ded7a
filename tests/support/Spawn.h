// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// Every program of this build that a test starts goes through one of these: a cross build runs
// it under the emulator that ZORVA_EXEC_WRAPPER names (the environment's value, else the
// build's), since an emulated process cannot exec a foreign binary by itself. The emulator and the
// program are one process, so pids, signals and exit statuses are the program's own.
namespace testsupport {

// The command line that runs argv (argv[0] a path) on this machine: argv itself in a native
// build, the emulator's words in front of it in a cross build. For tests that exec themselves.
// Paths into the build tree lead into the tree where the test now lies, should it be a copy.
std::vector<std::string> programCommand(std::vector<std::string> argv);

// Whether the programs of this build run under an emulator (a cross build's).
bool underEmulator();

// The null-terminated pointers that execv wants, into words (which must outlive them).
std::vector<char*> execArgv(std::vector<std::string>& words);

// What a started program gets besides its arguments.
struct SpawnOptions {
    // Words put before the program's path (a wrapper such as valgrind), under the emulator too.
    std::vector<std::string> before;
    // Descriptors that become its standard input, output and error; -1 leaves the test's own.
    int in = -1;
    int out = -1;
    int err = -1;
    // Its whole environment ("NAME=value" entries); null: the test's.
    const std::vector<std::string>* environment = nullptr;
    // Only these descriptors (besides the three standard ones) reach it, under their numbers;
    // without onlyInherit, every one that is not close-on-exec does.
    bool onlyInherit = false;
    std::vector<int> inherit;
    // Run as it is, never under the emulator: a script of the repository, not a program built.
    bool native = false;
};

// Starts the program at path with the arguments. It is killed when the thread that started it
// ends, and it never outlives the test, however the test ends: left running, it would keep (or
// make again) the runtime folder that the test's guard removes. The child's pid, or -errno when
// no process could be started. Every test that starts a process goes through here.
pid_t spawnProgram(const std::string& path, const std::vector<std::string>& args = {},
                   const SpawnOptions& options = {});

// Waits for the child: its exit status, or -1 when it was killed or could not be waited for.
int waitExitStatus(pid_t pid);

// The same, for a child that may never end: one still running after the deadline is killed
// (answering -1).
int waitExitStatus(pid_t pid, std::chrono::milliseconds deadline);

}  // namespace testsupport
