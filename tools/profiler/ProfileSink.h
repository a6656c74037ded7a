// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace zorva_profiler {

// Where the profile lines go: the file named by ZORVA_PROFILE_FILE (appended to, so several
// processes can share it), else standard error. Chosen on the first line.
class ProfileSink {
public:
    // Writes line (with its newline) in one write, so lines of several processes stay whole.
    static void write(const std::string& line);
};

}  // namespace zorva_profiler
