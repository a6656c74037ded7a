// SPDX-License-Identifier: Apache-2.0
// The service manager's stub with arbitrary transactions, over a fresh manager each run. Binders
// in the requests are a local IBase service, so that registrations really happen.
#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/manager/1.0/BnHwServiceManager.h>

#include "Descriptors.h"
#include "ReceivedParcel.h"
#include "ServiceManager.h"
#include "Transaction.h"

using android::sp;
using android::hidl::base::V1_0::BnHwBase;
using android::hidl::base::V1_0::IBase;
using android::hidl::manager::implementation::ServiceManager;
using android::hidl::manager::V1_0::BnHwServiceManager;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorva_fuzz::FdBalance balance;  // checked once the registry is gone
    sp<ServiceManager> manager = new ServiceManager();
    sp<BnHwServiceManager> stub = new BnHwServiceManager(manager);
    sp<BnHwBase> service = new BnHwBase(new IBase());
    // A registration and then a look-up or listing can meet in one run.
    size_t half = size / 2;
    zorva_fuzz::transact(stub, data, half, service);
    zorva_fuzz::transact(stub, data + half, size - half, service);
    return 0;
}
