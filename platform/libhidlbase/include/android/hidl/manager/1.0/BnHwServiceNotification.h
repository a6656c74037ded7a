// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>

namespace android::hidl::manager::V1_0 {

// Serves a local IServiceNotification; the IBase operations go to BnHwBase.
class BnHwServiceNotification : public ::android::hidl::base::V1_0::BnHwBase {
public:
    // To send a listener, use toBinder(), which reuses its live stub; a stub constructed directly
    // is a separate binder object for the same listener.
    explicit BnHwServiceNotification(const ::android::sp<IServiceNotification>& impl);

    ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& request,
                                   ::android::hardware::Parcel* reply, uint32_t flags = 0,
                                   TransactCallback callback = nullptr) override;

private:
    // Held strongly, so a listener whose stub is still referenced stays alive even after its
    // creator drops it.
    const ::android::sp<IServiceNotification> mListener;
};

}  // namespace android::hidl::manager::V1_0
