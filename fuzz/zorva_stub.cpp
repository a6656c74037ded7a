// SPDX-License-Identifier: Apache-2.0
// BnHwZorva::onTransact with arbitrary transactions: the service's own methods and the IBase
// ones, over a fresh registry each run (which must give back every descriptor it cloned).
#include <android/hardware/zorva/1.0/BnHwZorva.h>
#include <android/hardware/zorva/1.0/implementation/Zorva.h>

#include "Descriptors.h"
#include "ReceivedParcel.h"
#include "Transaction.h"

using android::sp;
using android::hardware::zorva::V1_0::BnHwZorva;
using android::hardware::zorva::V1_0::implementation::Zorva;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorva_fuzz::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A store, then a fetch of the same name, within one run: two transactions a run.
    zorva_fuzz::FdBalance balance;  // checked once the registry is gone
    sp<Zorva> registry = new Zorva();
    sp<BnHwZorva> stub = new BnHwZorva(registry);
    size_t half = size / 2;
    zorva_fuzz::transact(stub, data, half);
    zorva_fuzz::transact(stub, data + half, size - half);
    return 0;
}
