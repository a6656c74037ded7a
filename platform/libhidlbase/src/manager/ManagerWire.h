// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <android/hidl/manager/1.0/IHwServiceManager.h>
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>

namespace android::hidl::manager::V1_0 {

using DebugInfoList = ::android::hardware::hidl_vec<IServiceManager::InstanceDebugInfo>;
::android::status_t writeDebugInfoList(::android::hardware::Parcel* parcel,
                                       const DebugInfoList& value);
::android::status_t readDebugInfoList(const ::android::hardware::Parcel& parcel,
                                      const DebugInfoList** value);

// The interface object behind a binder read from a parcel, as IBase.
::android::sp<::android::hidl::base::V1_0::IBase> baseFromBinder(
        const ::android::sp<::android::hardware::IBinder>& binder);

}  // namespace android::hidl::manager::V1_0
