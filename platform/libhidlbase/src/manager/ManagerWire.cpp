// SPDX-License-Identifier: Apache-2.0
#include "manager/ManagerWire.h"

#include <stddef.h>

#include <hidl/HidlBinderSupport.h>

namespace android::hidl::manager::V1_0 {

using ::android::hardware::Parcel;
using Info = IServiceManager::InstanceDebugInfo;

namespace {

// Each element embeds its two strings under the elements' buffer.
template <typename Op>
status_t forEachString(const DebugInfoList& list, Op op) {
    status_t err = OK;
    for (size_t i = 0; err == OK && i < list.size(); ++i) {
        // Offsets count from the start of the elements' buffer: element 2's instanceName lies at 2
        // * sizeof(Info) + offsetof(Info, instanceName). For an empty list op is not called and
        // the result is OK.
        size_t element = i * sizeof(Info);
        err = op(list[i].interfaceName, element + offsetof(Info, interfaceName));
        if (err == OK) err = op(list[i].instanceName, element + offsetof(Info, instanceName));
    }
    return err;
}

}  // namespace

// Writes three levels in order: the vector's own record, its elements embedded under handle, then
// each string's characters embedded under child. readDebugInfoList takes the items in this same
// order.
status_t writeDebugInfoList(Parcel* parcel, const DebugInfoList& value) {
    size_t handle;
    size_t child;
    status_t err = parcel->writeBuffer(&value, sizeof(value), &handle);
    if (err == OK) err = writeEmbeddedToParcel(value, parcel, handle, 0, &child);
    if (err != OK) return err;
    return forEachString(value, [&](const ::android::hardware::hidl_string& s, size_t offset) {
        return writeEmbeddedToParcel(s, parcel, child, offset);
    });
}

status_t readDebugInfoList(const Parcel& parcel, const DebugInfoList** value) {
    size_t handle;
    size_t child;
    const void* record = nullptr;
    status_t err = parcel.readBuffer(sizeof(DebugInfoList), &handle, &record);
    if (err != OK) return err;
    const auto* list = static_cast<const DebugInfoList*>(record);
    // Must come before the strings: it points the record at the elements inside the parcel, and
    // list[i] follows that pointer.
    err = readEmbeddedFromParcel(*list, parcel, handle, 0, &child);
    if (err == OK) {
        err = forEachString(*list, [&](const ::android::hardware::hidl_string& s, size_t offset) {
            return readEmbeddedFromParcel(s, parcel, child, offset);
        });
    }
    // Set only once everything was read. The list lies in the parcel's own bytes and lasts no
    // longer than they do.
    if (err == OK) *value = list;
    return err;
}

}  // namespace android::hidl::manager::V1_0
