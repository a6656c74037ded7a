// SPDX-License-Identifier: Apache-2.0
#include "WireFormat.h"

#include <hidl/HidlBinderSupport.h>

namespace android::hardware::zorva::V1_0::details {

// Carries a hidl_string through a parcel in two steps, the record first and then its characters,
// which are tied to the record by the buffer handle the first step yields; writing and reading
// must keep the same order.
status_t writeName(Parcel* parcel, const hidl_string& name) {
    size_t handle = 0;
    status_t err = parcel->writeBuffer(&name, sizeof(name), &handle);
    if (err != OK) return err;
    return writeEmbeddedToParcel(name, parcel, handle, 0 /* parentOffset */);
}

status_t readName(const Parcel& parcel, const hidl_string** name) {
    size_t handle = 0;
    const void* record = nullptr;
    status_t err = parcel.readBuffer(sizeof(hidl_string), &handle, &record);
    if (err != OK) return err;
    *name = static_cast<const hidl_string*>(record);
    // *name is already set here, so use it only if this returns OK.
    return readEmbeddedFromParcel(**name, parcel, handle, 0 /* parentOffset */);
}

}  // namespace android::hardware::zorva::V1_0::details
