// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

#include "MessageFormat.h"

// What the parcel's readers and writers share beyond the item format (MessageFormat.h).
namespace android::hardware::details {

// What a parcel reserves at its first item: room for a typical call's request or reply.
constexpr size_t kInitialCapacity = 256;
// The buffers a parcel makes room for at its first.
constexpr size_t kInitialBuffers = 4;

}  // namespace android::hardware::details
