// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

#include <cutils/native_handle.h>

namespace android::hardware::zorva::V1_0::implementation {

// What the allocator keeps beside each block it hands out (its header and rounding), counted
// with every allocation that the memory bound covers.
constexpr size_t kAllocationOverhead = 16;

// The memory a native handle takes: its header and one slot for each descriptor and integer.
inline size_t footprintOf(const native_handle_t* native) {
    if (native == nullptr) return 0;
    return sizeof(native_handle_t) +
           sizeof(int) * (static_cast<size_t>(native->numFds) + native->numInts) +
           kAllocationOverhead;
}

}  // namespace android::hardware::zorva::V1_0::implementation
