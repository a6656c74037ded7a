// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <string>

#include <hidl/ConcurrentMap.h>
#include <utils/RefBase.h>

namespace android {
namespace hidl::base::V1_0 {
struct IBase;
}  // namespace hidl::base::V1_0

namespace hardware {
class BHwBinder;
class IBinder;

namespace details {

// Constructors by interface descriptor: a stub (binder) or a passthrough wrapper for a local
// object of that interface, given as void*. Interface libraries fill them when loaded.
using BnConstructorMap = ConcurrentMap<std::string, std::function<sp<IBinder>(void*)>>;
using BsConstructorMap =
        ConcurrentMap<std::string, std::function<sp<::android::hidl::base::V1_0::IBase>(void*)>>;

BnConstructorMap& getBnConstructorMap();
BsConstructorMap& getBsConstructorMap();

// The stub cache: from an implementation's address to its live stub. Never destroyed, so stubs
// that go late in process exit can still leave it.
extern ConcurrentMap<const ::android::hidl::base::V1_0::IBase*, wp<BHwBinder>>& gBnMap;

}  // namespace details
}  // namespace hardware
}  // namespace android
