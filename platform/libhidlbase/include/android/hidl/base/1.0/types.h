// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

namespace android::hidl::base::V1_0 {

// What getDebugInfo reports about an interface object. A plain record, as the interface compiler
// makes it: its fields start indeterminate (DebugInfo info{} zeroes them).
struct DebugInfo {
    enum class Architecture : int32_t {
        UNKNOWN = 0,
        IS_64BIT = 1,
        IS_32BIT = 2,
    };

    int32_t pid;
    uint64_t ptr;
    Architecture arch;
};

static_assert(static_cast<int32_t>(DebugInfo::Architecture::IS_64BIT) == 1,
              "peers read the architecture as a number");

}  // namespace android::hidl::base::V1_0
