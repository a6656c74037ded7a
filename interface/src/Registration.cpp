// SPDX-License-Identifier: Apache-2.0
#include <android/hardware/zorva/1.0/BnHwZorva.h>
#include <android/hardware/zorva/1.0/BsZorva.h>
#include <hidl/Static.h>

namespace android::hardware::zorva::V1_0 {

using ::android::hidl::base::V1_0::IBase;

namespace {

// The platform hands constructors the object as the IBase* it holds, cast to void*.
IZorva* asZorva(void* iIntf) {
    return static_cast<IZorva*>(static_cast<IBase*>(iIntf));
}

}  // namespace

// Entries of the library's initialisation and finalisation arrays: loading the library makes the
// platform able to give a local IZorva a binder or a passthrough wrapper; unloading takes that
// back.
__attribute__((constructor)) static void static_constructor() {
    ::android::hardware::details::getBnConstructorMap().set(
            IZorva::descriptor, [](void* iIntf) -> sp<::android::hardware::IBinder> {
                return new BnHwZorva(sp<IZorva>(asZorva(iIntf)));
            });
    ::android::hardware::details::getBsConstructorMap().set(
            IZorva::descriptor,
            [](void* iIntf) -> sp<IBase> { return new BsZorva(sp<IZorva>(asZorva(iIntf))); });
}

__attribute__((destructor)) static void static_destructor() {
    ::android::hardware::details::getBnConstructorMap().erase(IZorva::descriptor);
    ::android::hardware::details::getBsConstructorMap().erase(IZorva::descriptor);
}

}  // namespace android::hardware::zorva::V1_0
