// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <string>

namespace android::hardware::details {

// The well-known endpoint of the service manager, which serves the context object.
extern const char kManagerEndpoint[];

// Short, [A-Za-z0-9._-] only, not "." or "..": a peer must not steer us to another path.
bool validEndpointName(const std::string& name);

// "p<pid>-<random hex>": unique per process, and the pid lets a server check a claim.
std::string newEndpointName();

// The pid a "p<pid>-..." name claims; -1 for names of any other shape.
pid_t endpointPid(const std::string& name);

}  // namespace android::hardware::details
