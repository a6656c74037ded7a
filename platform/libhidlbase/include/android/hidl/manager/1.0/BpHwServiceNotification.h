// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>

namespace android::hidl::manager::V1_0 {

// Lets the service manager call a listener in another process as an ordinary IServiceNotification;
// as onRegistration is oneway, its status can't tell whether the listener handled the news.
class BpHwServiceNotification
    : public ::android::hardware::details::BpHwBaseMethods<IServiceNotification> {
public:
    // Takes the listener's binder; a local IServiceNotification is wrapped by
    // BnHwServiceNotification instead.
    explicit BpHwServiceNotification(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);

    ::android::hardware::Return<void> onRegistration(const ::android::hardware::hidl_string& fqName,
                                                     const ::android::hardware::hidl_string& name,
                                                     bool preexisting) override;
};

}  // namespace android::hidl::manager::V1_0
