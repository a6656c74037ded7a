// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <hwbinder/IBinder.h>

namespace android::hidl::manager::V1_0 {

// The transaction codes of IServiceManager's and IServiceNotification's own methods.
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

}  // namespace android::hidl::manager::V1_0
