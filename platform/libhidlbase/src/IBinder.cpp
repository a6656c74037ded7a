// SPDX-License-Identifier: Apache-2.0
#include <hwbinder/IBinder.h>

namespace android::hardware {

IBinder::IBinder() = default;
IBinder::~IBinder() = default;

bool IBinder::checkSubclass(const void* /*subclassID*/) const {
    return false;
}

// The base class answers null here and in remoteBinder, so callers must test the result before
// using it.
BHwBinder* IBinder::localBinder() {
    return nullptr;
}

BpHwBinder* IBinder::remoteBinder() {
    return nullptr;
}

}  // namespace android::hardware
