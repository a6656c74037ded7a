// SPDX-License-Identifier: Apache-2.0
#define LOG_TAG "android.hardware.zorva@1.0::Zorva"

#include <android/hardware/zorva/1.0/implementation/Limits.h>

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include <log/log.h>

namespace android::hardware::zorva::V1_0::implementation {

// Reads the name memory limit in MiB from the environment; unset, empty or rejected values leave
// the default, so the variable can only raise it.
Limits Limits::fromEnvironment() {
    Limits limits;
    const char* value = getenv(kNameMemoryVariable);
    if (value == nullptr || *value == '\0') return limits;
    // strtoull reports overflow through errno but never clears it.
    errno = 0;
    char* end = nullptr;
    const unsigned long long mib = strtoull(value, &end, 10);
    // The first-digit test refuses what strtoull accepts: leading spaces and signs, where "-1"
    // would wrap to the largest value.
    const bool number = errno == 0 && *end == '\0' && value[0] >= '0' && value[0] <= '9';
    // The upper bound keeps the shift from overflowing: with a 32-bit size_t, 4095 fits but 4096
    // would become 0.
    if (number && mib > kDefaultNameBytes >> 20 && mib <= (SIZE_MAX >> 20)) {
        limits.nameBytes = static_cast<size_t>(mib) << 20;
    } else if (!number || mib != kDefaultNameBytes >> 20) {
        ALOGW("%s=%s is not a count of MiB above %zu; names may take %zu MiB", kNameMemoryVariable,
              value, kDefaultNameBytes >> 20, kDefaultNameBytes >> 20);
    }
    return limits;
}

}  // namespace android::hardware::zorva::V1_0::implementation
