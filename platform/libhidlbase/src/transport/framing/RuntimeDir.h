// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/un.h>
#include <utils/Errors.h>

#include <functional>
#include <string>

namespace android::hardware::details {

// Where a transport's endpoint sockets live: answers the checked directory each time it is asked
// (a process may be pointed at another one meanwhile), or the status checkRuntimeDir gave.
using RuntimeDirSource = std::function<status_t(std::string* dir)>;

// Creates dir mode 0700 when missing and refuses it (with a reason on stderr) unless it is a real
// directory owned by us with exactly that mode, since anyone who can write there could stand in
// for a service.
status_t checkRuntimeDir(const std::string& dir);

// The socket address of the named endpoint in dir (its path in *path too, when asked for);
// BAD_VALUE when the path does not fit.
status_t endpointAddress(const std::string& dir, const std::string& name, sockaddr_un* address,
                         std::string* path = nullptr);

}  // namespace android::hardware::details
