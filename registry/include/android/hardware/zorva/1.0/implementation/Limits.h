// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

namespace android::hardware::zorva::V1_0::implementation {

// What the registry may take of the service's descriptors and memory. A store beyond either bound
// keeps what was stored and answers as a store whose clone failed, so that no caller can leave
// the service unable to accept a connection or answer a look-up.
struct Limits {
    // Descriptors a store must leave free for the rest of the service: its connections (the
    // transport accepts up to 512), the descriptors of requests in flight and the clones that
    // look-ups hand out. At most half the descriptor limit, so a small limit still stores.
    static constexpr size_t kDescriptorReserve = 1024;
    // Bytes that the stored names may take together, each counted with its terminating NUL.
    static constexpr size_t kDefaultNameBytes = size_t{64} << 20;
    // The environment variable that may raise kDefaultNameBytes: a count of MiB.
    static constexpr const char* kNameMemoryVariable = "ZORVA_NAME_MEMORY_MIB";

    size_t descriptorReserve = kDescriptorReserve;
    size_t nameBytes = kDefaultNameBytes;

    // The defaults, with the names' bound raised by kNameMemoryVariable if it asks for more. A
    // value that is not a number of MiB above the default is ignored with a line on stderr.
    static Limits fromEnvironment();
};

}  // namespace android::hardware::zorva::V1_0::implementation
