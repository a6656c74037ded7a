// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

namespace android::hidl::base::V1_0 {

constexpr uint32_t packTransactionCode(char a, char b, char c, char d) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
           (static_cast<uint32_t>(c) << 8) | static_cast<uint32_t>(d);
}

// The transaction codes of the IBase operations, the same for every interface: they lie above
// IBinder::LAST_CALL_TRANSACTION, so an interface's own methods never collide with them.
// linkToDeath and unlinkToDeath are handled by the proxy and never travel.
enum : uint32_t {
    HIDL_INTERFACE_CHAIN_TRANSACTION = packTransactionCode(0x0f, 'C', 'H', 'N'),
    HIDL_DEBUG_TRANSACTION = packTransactionCode(0x0f, 'D', 'B', 'G'),
    HIDL_INTERFACE_DESCRIPTOR_TRANSACTION = packTransactionCode(0x0f, 'D', 'S', 'C'),
    HIDL_GET_HASH_CHAIN_TRANSACTION = packTransactionCode(0x0f, 'H', 'S', 'H'),
    HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION = packTransactionCode(0x0f, 'I', 'N', 'T'),  // oneway
    HIDL_PING_TRANSACTION = packTransactionCode(0x0f, 'P', 'N', 'G'),
    HIDL_GET_DEBUG_INFO_TRANSACTION = packTransactionCode(0x0f, 'R', 'E', 'F'),
    HIDL_NOTIFY_SYSPROPS_CHANGED_TRANSACTION = packTransactionCode(0x0f, 'S', 'Y', 'S'),  // oneway
};

}  // namespace android::hidl::base::V1_0
