// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

namespace zorva_cli {

// Runs command (a program name searched in PATH, or a path) with fds as descriptors 3, 4, ... and
// LISTEN_FDS / LISTEN_PID set as socket activation expects, waits for it and answers its exit
// status (128 + the signal when a signal ended it). Once the program holds them, this process
// closes fds (and empties the vector), so a pipe's reader sees its end when the program is done
// with it. A failure when it cannot be started.
int runActivated(std::vector<int>* fds, const std::vector<std::string>& command);

}  // namespace zorva_cli
