// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hidl/HidlSupport.h>
#include <hwbinder/Parcel.h>
#include <utils/Errors.h>

namespace android::hardware::zorva::V1_0::details {

// Transaction codes follow the order of the methods in IZorva.
enum : uint32_t {
    kSetAppFlagCode = 1,
    kGetAppFlagCode = 2,
};

// A name is its 16-byte record as a buffer, with the characters hung under it at offset 0.
status_t writeName(Parcel* parcel, const hidl_string& name);

// Points *name at the record inside the parcel, its characters fixed up in place.
status_t readName(const Parcel& parcel, const hidl_string** name);

}  // namespace android::hardware::zorva::V1_0::details
