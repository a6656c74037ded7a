// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace zorva_cli {

// What a descriptor of this process refers to, as the kernel names it ("/etc/hostname",
// "pipe:[1234]", "socket:[5678]"), then its open mode and, for a socket, its kind:
// "socket:[5678] (read-write, unix stream, listening)".
std::string describeFd(int fd);

}  // namespace zorva_cli
