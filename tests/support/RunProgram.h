// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "Spawn.h"

namespace testsupport {

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string output;
};

// Runs a program with exactly the given environment ("NAME=value" entries), collects its
// standard output and waits for it, so that nothing is left running.
inline ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                                const std::vector<std::string>& env) {
    ProgramResult result;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    SpawnOptions options;
    options.out = out[1];
    options.environment = &env;
    const pid_t child = spawnProgram(path, args, options);
    close(out[1]);
    if (child > 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof(buffer))) > 0) result.output.append(buffer, n);
        result.exitCode = waitExitStatus(child);
    }
    close(out[0]);
    return result;
}

// How often piece occurs in text (a line a program must write once, say).
inline size_t occurrences(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// The pid of the row lshal's table has for (interface, instance), whatever the columns' widths
// (the longest name sets them); -1 when there is none.
inline pid_t lshalPid(const std::string& table, const std::string& interface,
                      const std::string& instance) {
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream columns(line);
        std::string name, named, pid, more;
        if (!(columns >> name >> named >> pid) || (columns >> more)) continue;
        if (name == interface && named == instance && !pid.empty() &&
            pid.find_first_not_of("0123456789") == std::string::npos) {
            return static_cast<pid_t>(std::stol(pid));
        }
    }
    return -1;
}

}  // namespace testsupport
