// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hidl/manager/1.0/BnHwServiceManager.h>

#include "ServingPool.h"

namespace android::hidl::manager::implementation {

// The manager's object 0: the manager's stub, with a deadline on every call a request makes to
// another process and a thread of its own for each request that may make one.
class ManagerStub : public ::android::hidl::manager::V1_0::BnHwServiceManager {
public:
    ManagerStub(const sp<::android::hidl::manager::V1_0::IServiceManager>& manager, size_t threads);

    status_t onTransact(uint32_t code, const ::android::hardware::Parcel& request,
                        ::android::hardware::Parcel* reply, uint32_t flags,
                        TransactCallback callback) override;

private:
    ServingPool mPool;
};

}  // namespace android::hidl::manager::implementation
