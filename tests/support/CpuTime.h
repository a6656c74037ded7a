// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testsupport {

// The time a process has spent on a CPU, all its threads together, as the scheduler counts it
// (nanoseconds); 0 once it is gone.
inline uint64_t cpuNs(pid_t pid) {
    uint64_t total = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        uint64_t ns = 0;
        if (schedstat >> ns) total += ns;
    }
    return total;
}

}  // namespace testsupport
