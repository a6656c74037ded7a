// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/manager/1.0/IServiceManager.h>

namespace android::hidl::manager::V1_0 {

// Lets a client use a service manager in another process through the ordinary IServiceManager
// interface. The registry's own methods are overridden here, and their codes are the
// SERVICE_MANAGER values that BnHwServiceManager receives on the other side. The IBase operations
// are left to the BpHwBaseMethods template. List results come through callbacks, so copy what must
// outlast the callback.
class BpHwServiceManager : public ::android::hardware::details::BpHwBaseMethods<IServiceManager> {
public:
    // Despite its name, _hidl_impl is the binder of the remote object, not an implementation of
    // IServiceManager.
    explicit BpHwServiceManager(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);

    ::android::hardware::Return<::android::sp<::android::hidl::base::V1_0::IBase>> get(
            const ::android::hardware::hidl_string& fqName,
            const ::android::hardware::hidl_string& name) override;
    ::android::hardware::Return<bool> add(
            const ::android::hardware::hidl_string& name,
            const ::android::sp<::android::hidl::base::V1_0::IBase>& service) override;
    ::android::hardware::Return<void> list(list_cb _hidl_cb) override;
    ::android::hardware::Return<void> listByInterface(
            const ::android::hardware::hidl_string& fqName, listByInterface_cb _hidl_cb) override;
    ::android::hardware::Return<bool> registerForNotifications(
            const ::android::hardware::hidl_string& fqName,
            const ::android::hardware::hidl_string& name,
            const ::android::sp<IServiceNotification>& callback) override;
    ::android::hardware::Return<void> debugDump(debugDump_cb _hidl_cb) override;
};

}  // namespace android::hidl::manager::V1_0
