// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>

#include "Wait.h"

namespace testsupport {

// True when every thread of the process is in the stopped state.
inline bool allThreadsStopped(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return false;
    bool stopped = true;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;  // the thread ended meanwhile
        // The state follows the command name, which is in parentheses and may hold spaces.
        size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') {
            stopped = false;
        }
    }
    closedir(dir);
    return stopped;
}

// SIGSTOP takes effect some time after kill() returns; a test that relies on a stopped peer
// waits until it really is.
inline bool stopProcess(pid_t pid) {
    return kill(pid, SIGSTOP) == 0 &&
           waitUntil([pid] { return allThreadsStopped(pid); }, std::chrono::seconds(10));
}

}  // namespace testsupport
