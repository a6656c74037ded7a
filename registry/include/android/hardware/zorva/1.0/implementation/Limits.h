// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

namespace android::hardware::zorva::V1_0::implementation {

// What the registry may take of the service's descriptors and memory. The bounds are fixed: the
// service has no configuration. A store beyond either keeps what was stored and answers as a
// store whose clone failed, so that no caller can leave the service unable to accept a connection
// or answer a look-up, or grow it without end.
struct Limits {
    // Descriptors a store must leave free for the rest of the service: its connections (the
    // transport accepts up to 512), the descriptors of requests in flight and the clones that
    // look-ups hand out. At most half the descriptor limit, so a small limit still stores.
    static constexpr size_t kDescriptorReserve = 1024;
    // Bytes the stored entries may take together: each name with its NUL, each handle (its header
    // and its descriptors' and integers' slots) and what each entry costs the map, as Footprint.h
    // counts them.
    static constexpr size_t kMemoryBytes = size_t{64} << 20;

    size_t descriptorReserve = kDescriptorReserve;
    size_t memoryBytes = kMemoryBytes;
};

}  // namespace android::hardware::zorva::V1_0::implementation
