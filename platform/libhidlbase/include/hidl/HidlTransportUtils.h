// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/Status.h>

namespace android::hardware::details {

// Whether the object's interface chain names castTo. For a remote object this is a call; when it
// fails the answer is that failed status if emitError, else false.
Return<bool> canCastInterface(::android::hidl::base::V1_0::IBase* interface, const char* castTo,
                              bool emitError = false);

// The object's own interface descriptor; empty when it cannot be asked.
std::string getDescriptor(::android::hidl::base::V1_0::IBase* interface);

}  // namespace android::hardware::details
