// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/base/1.0/types.h>
#include <hidl/HidlSupport.h>
#include <hwbinder/Parcel.h>

// Top-level arguments and results of the platform's own interfaces, each as a buffer record with
// its embedded children. Reads answer values that point into the parcel: valid while it lives.
namespace android::hardware::details {

status_t writeString(Parcel* parcel, const hidl_string& value);
status_t readString(const Parcel& parcel, const hidl_string** value);

// Each string in turn, stopping at the first failure.
template <typename... Strings>
status_t writeStrings(Parcel* parcel, const Strings&... strings) {
    status_t err = OK;
    ((err = err == OK ? writeString(parcel, strings) : err), ...);
    return err;
}

status_t writeStringVec(Parcel* parcel, const hidl_vec<hidl_string>& value);
status_t readStringVec(const Parcel& parcel, const hidl_vec<hidl_string>** value);

status_t writeHandle(Parcel* parcel, const hidl_handle& value);
status_t readHandle(const Parcel& parcel, const hidl_handle** value);

using HashChain = hidl_vec<hidl_array<uint8_t, 32>>;
status_t writeHashChain(Parcel* parcel, const HashChain& value);
status_t readHashChain(const Parcel& parcel, const HashChain** value);

status_t writeDebugInfo(Parcel* parcel, const ::android::hidl::base::V1_0::DebugInfo& value);
status_t readDebugInfo(const Parcel& parcel, ::android::hidl::base::V1_0::DebugInfo* value);

// The binder of an interface object (null allowed); BAD_VALUE when no stub can be made for it.
status_t writeInterfaceObject(Parcel* parcel, ::android::hidl::base::V1_0::IBase* object);

}  // namespace android::hardware::details
