// SPDX-License-Identifier: Apache-2.0
#include <hidl/Static.h>

namespace android::hardware::details {

// Never destroyed: interface libraries and late-going stubs use these during process exit.

BnConstructorMap& getBnConstructorMap() {
    static BnConstructorMap* const map = new BnConstructorMap();
    return *map;
}

BsConstructorMap& getBsConstructorMap() {
    static BsConstructorMap* const map = new BsConstructorMap();
    return *map;
}

ConcurrentMap<const ::android::hidl::base::V1_0::IBase*, wp<BHwBinder>>& gBnMap =
        *new ConcurrentMap<const ::android::hidl::base::V1_0::IBase*, wp<BHwBinder>>();

}  // namespace android::hardware::details
