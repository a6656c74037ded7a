// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

#include "Spawn.h"

namespace testsupport {

// The resident memory of a process as the kernel reports it (VmRSS), in kB; 0 once it is gone.
inline size_t residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    }
    return 0;
}

// Under a sanitizer a process's memory is mostly the sanitizer's (freed memory waits in
// quarantine): resident memory then says nothing about ours.
constexpr bool kMemoryMeasurable =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        false;
#else
        true;
#endif

// What a process keeps of memory it used a while and gave back, on top of what it keeps
// natively: under an emulator, the code it translated for the paths that ran meanwhile (a
// manager that queued and ended a hundred peers' replies grew by 3 to 4 MB there, by at most
// 1 MB natively; the service through the short soak by up to 5.7 MB there, by 8 kB natively).
inline size_t emulatorKeepsKb() {
    return underEmulator() ? 8 * 1024 : 0;
}

}  // namespace testsupport
