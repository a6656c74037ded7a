// SPDX-License-Identifier: Apache-2.0
#include <hwbinder/RuntimeDirectory.h>

#include <stdlib.h>
#include <unistd.h>

#include "transport/framing/EndpointName.h"
#include "transport/framing/RuntimeDir.h"

namespace android::hardware {

namespace {

// Picks the runtime directory from the environment, with a per-user path under /tmp as the last
// resort, and reads the owning pid out of an endpoint name. A variable set to an empty text counts
// as unset.
std::string chosenDir() {
    if (const char* dir = getenv("HWBINDER_DIR"); dir != nullptr && *dir != '\0') return dir;
    if (const char* xdg = getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
        return std::string(xdg) + "/hwbinder";
    }
    return "/tmp/hwbinder-" + std::to_string(getuid());
}

}  // namespace

status_t getRuntimeDirectory(std::string* dir) {
    *dir = chosenDir();
    // The path is already stored when this check fails, so callers must go by the status.
    return details::checkRuntimeDir(*dir);
}

pid_t endpointSocketOwner(const std::string& name) {
    return details::validEndpointName(name) ? details::endpointPid(name) : -1;
}

}  // namespace android::hardware
