// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>
#include <utils/Errors.h>

#include <string>

// Host only: a machine without /dev/hwbinder keeps the hardware binder's endpoints as sockets in
// a runtime directory, for the service manager and the tools that look after it.
namespace android::hardware {

// The runtime directory the environment names: $HWBINDER_DIR, else $XDG_RUNTIME_DIR/hwbinder,
// else /tmp/hwbinder-<uid>. It is created mode 0700 when missing and refused with
// PERMISSION_DENIED (and a reason on stderr) unless it is a real directory owned by us with
// exactly that mode. Asked anew each time: a process may be pointed at another directory.
status_t getRuntimeDirectory(std::string* dir);

// The pid whose endpoint socket in that directory has the file name name ("p<pid>-<hex>"); -1
// for any other name, the manager's among them.
pid_t endpointSocketOwner(const std::string& name);

}  // namespace android::hardware
