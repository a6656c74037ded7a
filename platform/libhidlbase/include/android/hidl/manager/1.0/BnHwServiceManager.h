// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/manager/1.0/IServiceManager.h>

namespace android::hidl::manager::V1_0 {

// Serves a local IServiceManager; the IBase operations go to BnHwBase.
class BnHwServiceManager : public ::android::hidl::base::V1_0::BnHwBase {
public:
    // Takes the implementation that requests are served from, not a binder; BpHwServiceManager's
    // constructor is the reverse.
    explicit BnHwServiceManager(const ::android::sp<IServiceManager>& impl);

    ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& request,
                                   ::android::hardware::Parcel* reply, uint32_t flags = 0,
                                   TransactCallback callback = nullptr) override;

private:
    // The strong reference keeps the manager alive as long as its stub; being const, the pointer
    // can be read by concurrent transactions without a lock.
    const ::android::sp<IServiceManager> mManager;
};

}  // namespace android::hidl::manager::V1_0
