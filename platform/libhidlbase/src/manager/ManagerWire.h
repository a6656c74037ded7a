// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>

namespace android::hidl::manager::V1_0 {

enum : uint32_t {
    SERVICE_MANAGER_GET = ::android::hardware::IBinder::FIRST_CALL_TRANSACTION,
    SERVICE_MANAGER_ADD = 2,
    SERVICE_MANAGER_LIST = 4,
    SERVICE_MANAGER_LIST_BY_INTERFACE = 5,
    SERVICE_MANAGER_REGISTER_FOR_NOTIFICATIONS = 6,
    SERVICE_MANAGER_DEBUG_DUMP = 7,
};

enum : uint32_t {
    SERVICE_NOTIFICATION_ON_REGISTRATION = ::android::hardware::IBinder::FIRST_CALL_TRANSACTION,
};

using DebugInfoList = ::android::hardware::hidl_vec<IServiceManager::InstanceDebugInfo>;
::android::status_t writeDebugInfoList(::android::hardware::Parcel* parcel,
                                       const DebugInfoList& value);
::android::status_t readDebugInfoList(const ::android::hardware::Parcel& parcel,
                                      const DebugInfoList** value);

// The interface object behind a binder read from a parcel, as IBase.
::android::sp<::android::hidl::base::V1_0::IBase> baseFromBinder(
        const ::android::sp<::android::hardware::IBinder>& binder);

}  // namespace android::hidl::manager::V1_0
