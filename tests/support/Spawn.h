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

// The null-terminated pointers that execv wants, into words (which must outlive them).
std::vector<char*> execArgv(std::vector<std::string>& words);

// Starts the program at path with the arguments; it inherits every descriptor that is not
// close-on-exec, and is killed when the thread that started it ends. The child's pid, or -errno
// when no process could be started.
pid_t spawnProgram(const std::string& path, const std::vector<std::string>& args = {});

// Waits for the child: its exit status, or -1 when it was killed or could not be waited for.
int waitExitStatus(pid_t pid);

// The same, for a child that may never end: one still running after the deadline is killed
// (answering -1).
int waitExitStatus(pid_t pid, std::chrono::milliseconds deadline);

}  // namespace testsupport
