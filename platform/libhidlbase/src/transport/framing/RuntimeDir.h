// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <utils/Errors.h>

#include <string>

namespace android::hardware::details {

// The directory that holds every endpoint socket: $HWBINDER_DIR, else $XDG_RUNTIME_DIR/hwbinder,
// else /tmp/hwbinder-<uid>. It is created mode 0700 when missing and refused (with a reason on
// stderr) unless it is a real directory owned by us with exactly that mode, since anyone who
// can write there could stand in for a service.
status_t runtimeDir(std::string* dir);

// Path of the socket of the named endpoint inside the runtime directory.
status_t endpointPath(const std::string& name, std::string* path);

}  // namespace android::hardware::details
