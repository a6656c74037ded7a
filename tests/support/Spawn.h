#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Starts a program of this build with the arguments; it inherits every descriptor that is not
// close-on-exec. Use it for every program a test starts: a cross build runs the program under the
// emulator that ZORVA_EXEC_WRAPPER names (the environment's value, else the build's), since an
// emulated process cannot exec a foreign binary by itself. Returns the child's pid (the emulator
// and the program are one process), or -errno when no process could be started.
pid_t spawnProgram(const std::string& path, const std::vector<std::string>& args = {});

// Waits for the child: its exit status, or -1 when it was killed or could not be waited for.
int waitExitStatus(pid_t pid);

}  // namespace testsupport
