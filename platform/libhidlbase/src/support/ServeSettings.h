// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hwbinder/Binder.h>

namespace android::hardware::details {

// Gives a new stub the scheduling and security-context settings recorded for its object.
void applyServeSettings(const ::android::hidl::base::V1_0::IBase* service, BHwBinder* stub);

}  // namespace android::hardware::details
