// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hwbinder/IBinder.h>

namespace android::hardware::details {

// What this process registered with the service manager, kept so that the process registers
// again when the manager it told dies and another one comes up: the manager's registry lives
// in the manager's memory only. The waiting is on the runtime directory (inotify), not a loop.
// manager: the binder the registration went to; its death starts the wait. reach: how the
// manager that comes next is called, from its binder.
using ManagerFromBinder =
        sp<::android::hidl::manager::V1_0::IServiceManager> (*)(const sp<IBinder>& binder);
void rememberService(const sp<IBinder>& manager, ManagerFromBinder reach, const std::string& name,
                     const sp<::android::hidl::base::V1_0::IBase>& service);
void rememberListener(const sp<IBinder>& manager, ManagerFromBinder reach,
                      const std::string& fqName, const std::string& name,
                      const sp<::android::hidl::manager::V1_0::IServiceNotification>& callback);

}  // namespace android::hardware::details
