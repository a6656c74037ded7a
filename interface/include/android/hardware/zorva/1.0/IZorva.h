// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>

namespace android::hidl::manager::V1_0 {
struct IServiceNotification;
}  // namespace android::hidl::manager::V1_0

namespace android::hardware::zorva::V1_0 {

// App flags: a native handle kept under a text name, fetched by any process by the same name.
struct IZorva : public ::android::hidl::base::V1_0::IBase {
    // "android.hardware.zorva@1.0::IZorva": the registration key, constructor-map key and token.
    static const char* descriptor;

    bool isRemote() const override { return false; }

    // Identity: the chain, the descriptor and the hashes name IZorva first. The other base
    // operations keep IBase's answers: debug, setHALInstrumentation and ping do nothing,
    // link/unlinkToDeath answer whether a recipient was given and keep nothing, getDebugInfo
    // answers pid -1, pointer 0, IS_64BIT, notifySyspropsChanged runs report_sysprop_change().
    Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
    Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
    Return<void> getHashChain(getHashChain_cb _hidl_cb) override;

    // Stores a clone of fd under name, replacing what was stored under it.
    virtual Return<void> SetAppFlag(const hidl_string& name, const hidl_handle& fd) = 0;

    // Calls _hidl_cb once, before returning: (1, the handle) when name is stored, else (0, empty).
    // The handle is valid only during the callback.
    using GetAppFlag_cb = std::function<void(int32_t result, const hidl_handle& fd)>;
    virtual Return<void> GetAppFlag(const hidl_string& name, GetAppFlag_cb _hidl_cb) = 0;

    static Return<sp<IZorva>> castFrom(const sp<IZorva>& parent, bool emitError = false);
    static Return<sp<IZorva>> castFrom(const sp<::android::hidl::base::V1_0::IBase>& parent,
                                       bool emitError = false);

    // Waits for the instance to be registered.
    static sp<IZorva> getService(const std::string& serviceName = "default", bool getStub = false);
    static sp<IZorva> getService(const char serviceName[], bool getStub = false) {
        return getService(std::string(serviceName), getStub);
    }
    // Answers null at once when the instance is not registered.
    static sp<IZorva> tryGetService(const std::string& serviceName = "default",
                                    bool getStub = false);
    static sp<IZorva> tryGetService(const char serviceName[], bool getStub = false) {
        return tryGetService(std::string(serviceName), getStub);
    }

    __attribute__((warn_unused_result)) status_t registerAsService(
            const std::string& serviceName = "default");

    static bool registerForNotifications(
            const std::string& serviceName,
            const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification);
};

std::string toString(const sp<IZorva>& o);

}  // namespace android::hardware::zorva::V1_0
