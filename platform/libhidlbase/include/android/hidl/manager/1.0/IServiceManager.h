// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <functional>

#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

namespace android::hidl::manager::V1_0 {

// The registry of services: interface objects by (fully qualified interface name, instance).
struct IServiceManager : public ::android::hidl::base::V1_0::IBase {
    static const char* descriptor;

    struct InstanceDebugInfo {
        ::android::hardware::hidl_string interfaceName;
        ::android::hardware::hidl_string instanceName;
        int32_t pid = 0;  // of the registrant
        // Elements travel as raw bytes: this fills what would be padding, so it goes as zero.
        int32_t reserved = 0;
    };

    // The service registered as (fqName, name), or null.
    virtual ::android::hardware::Return<::android::sp<::android::hidl::base::V1_0::IBase>> get(
            const ::android::hardware::hidl_string& fqName,
            const ::android::hardware::hidl_string& name) = 0;

    // Registers the service under every interface of its chain; false when refused.
    virtual ::android::hardware::Return<bool> add(
            const ::android::hardware::hidl_string& name,
            const ::android::sp<::android::hidl::base::V1_0::IBase>& service) = 0;

    // Every registration as "fqName/name".
    using list_cb = std::function<void(const ::android::hardware::hidl_vec<
                                       ::android::hardware::hidl_string>& fqInstanceNames)>;
    virtual ::android::hardware::Return<void> list(list_cb _hidl_cb) = 0;

    // The instance names registered under fqName.
    using listByInterface_cb = std::function<void(
            const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& instanceNames)>;
    virtual ::android::hardware::Return<void> listByInterface(
            const ::android::hardware::hidl_string& fqName, listByInterface_cb _hidl_cb) = 0;

    // Tells the callback of every registration of (fqName, name) there is, then of every new
    // one; an empty name matches every instance.
    virtual ::android::hardware::Return<bool> registerForNotifications(
            const ::android::hardware::hidl_string& fqName,
            const ::android::hardware::hidl_string& name,
            const ::android::sp<IServiceNotification>& callback) = 0;

    using debugDump_cb =
            std::function<void(const ::android::hardware::hidl_vec<InstanceDebugInfo>& info)>;
    virtual ::android::hardware::Return<void> debugDump(debugDump_cb _hidl_cb) = 0;

    ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
    ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
    ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb) override;

    static ::android::hardware::Return<::android::sp<IServiceManager>> castFrom(
            const ::android::sp<::android::hidl::base::V1_0::IBase>& parent,
            bool emitError = false);
};

}  // namespace android::hidl::manager::V1_0
