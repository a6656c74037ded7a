// SPDX-License-Identifier: Apache-2.0
#include "EndpointName.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include "Limits.h"

namespace android::hardware::details {

// Builds endpoint names that carry the creating process's pid, reads that pid back, and separately
// checks that a name is acceptable. The functions share no state, and parsing a pid does not imply
// the name passed the character check.
const char kManagerEndpoint[] = "hwservicemanager";

bool validEndpointName(const std::string& name) {
    if (name.empty() || name.size() > kMaxEndpointName || name == "." || name == "..") {
        return false;
    }
    for (char c : name) {
        // Slash and NUL fall outside this set, so an accepted name stays a single path component.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string newEndpointName() {
    uint64_t nonce = 0;
    if (getrandom(&nonce, sizeof(nonce), 0) != sizeof(nonce)) {
        // When getrandom fails or comes up short, the pid and a stack address are mixed instead,
        // so naming itself cannot fail.
        nonce = static_cast<uint64_t>(getpid()) * 0x9e3779b97f4a7c15ull ^
                reinterpret_cast<uintptr_t>(&nonce);
    }
    char name[kMaxEndpointName + 1];
    snprintf(name, sizeof(name), "p%d-%016llx", static_cast<int>(getpid()),
             static_cast<unsigned long long>(nonce));
    return name;
}

pid_t endpointPid(const std::string& name) {
    if (name.size() < 3 || name[0] != 'p') return -1;
    size_t dash = name.find('-');
    // Allows one to ten digits: "p-x" is refused, and at most 9999999999 accumulates, which fits
    // long long before the INT32_MAX check.
    if (dash == std::string::npos || dash < 2 || dash > 11) return -1;
    long long pid = 0;
    for (size_t i = 1; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : -1;
}

}  // namespace android::hardware::details
