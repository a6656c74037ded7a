// SPDX-License-Identifier: Apache-2.0
#include "support/ParcelValues.h"

#include <string.h>

#include <hidl/HidlBinderSupport.h>

namespace android::hardware::details {

using ::android::hidl::base::V1_0::DebugInfo;

namespace {

// A record as a top-level buffer, then whatever it embeds under that buffer.
template <typename T, typename WriteChildren>
status_t writeRecord(Parcel* parcel, const T& value, WriteChildren writeChildren) {
    // Names this buffer as the parent of whatever writeChildren adds, so the record has to be
    // written first.
    size_t handle;
    status_t err = parcel->writeBuffer(&value, sizeof(T), &handle);
    return err == OK ? writeChildren(handle) : err;
}

template <typename T, typename ReadChildren>
status_t readRecord(const Parcel& parcel, const T** value, ReadChildren readChildren) {
    size_t handle;
    const void* record = nullptr;
    status_t err = parcel.readBuffer(sizeof(T), &handle, &record);
    if (err != OK) return err;
    const T* typed = static_cast<const T*>(record);
    // The children are read before the record is handed out: on failure the caller's pointer is
    // left as it was, and on success the embedded data has been checked too.
    err = readChildren(*typed, handle);
    if (err == OK) *value = typed;
    return err;
}

}  // namespace

status_t writeString(Parcel* parcel, const hidl_string& value) {
    // Offset 0, here and in the functions below, because the record is the whole parent buffer and
    // not a field inside a larger one.
    return writeRecord(parcel, value, [&](size_t handle) {
        return writeEmbeddedToParcel(value, parcel, handle, 0);
    });
}

status_t readString(const Parcel& parcel, const hidl_string** value) {
    return readRecord(parcel, value, [&](const hidl_string& record, size_t handle) {
        return readEmbeddedFromParcel(record, parcel, handle, 0);
    });
}

status_t writeStringVec(Parcel* parcel, const hidl_vec<hidl_string>& value) {
    // Three levels result: the vector's record, the buffer with its string records, and one buffer
    // for each text. readStringVec goes down them in the same order.
    return writeRecord(parcel, value, [&](size_t handle) {
        return writeEmbeddedToParcel(value, parcel, handle, 0);
    });
}

status_t readStringVec(const Parcel& parcel, const hidl_vec<hidl_string>** value) {
    return readRecord(parcel, value, [&](const hidl_vec<hidl_string>& record, size_t handle) {
        return readEmbeddedFromParcel(record, parcel, handle, 0);
    });
}

status_t writeHandle(Parcel* parcel, const hidl_handle& value) {
    // The record gives the native handle a parent to hang from; the descriptors themselves are
    // written by the embedded write.
    return writeRecord(parcel, value, [&](size_t handle) {
        return writeEmbeddedToParcel(value, parcel, handle, 0);
    });
}

status_t readHandle(const Parcel& parcel, const hidl_handle** value) {
    return readRecord(parcel, value, [&](const hidl_handle& record, size_t handle) {
        return readEmbeddedFromParcel(record, parcel, handle, 0);
    });
}

status_t writeHashChain(Parcel* parcel, const HashChain& value) {
    return writeRecord(parcel, value, [&](size_t handle) {
        size_t child;
        // Hashes are plain 32-byte arrays with nothing embedded, so one child buffer holds them
        // all, 96 bytes for a chain of three. Its handle is therefore not needed further.
        return writeEmbeddedToParcel(value, parcel, handle, 0, &child);
    });
}

status_t readHashChain(const Parcel& parcel, const HashChain** value) {
    return readRecord(parcel, value, [&](const HashChain& record, size_t handle) {
        size_t child;
        return readEmbeddedFromParcel(record, parcel, handle, 0, &child);
    });
}

status_t writeDebugInfo(Parcel* parcel, const DebugInfo& value) {
    // Field by field into zeroed bytes: the padding must not carry this process's memory.
    DebugInfo record;
    memset(static_cast<void*>(&record), 0, sizeof(record));
    record.pid = value.pid;
    record.ptr = value.ptr;
    record.arch = value.arch;
    size_t handle;
    return parcel->writeBuffer(&record, sizeof(record), &handle);
}

status_t readDebugInfo(const Parcel& parcel, DebugInfo* value) {
    const DebugInfo* record = nullptr;
    // The record has no embedded children, so there is nothing more to read after its bytes.
    status_t err = readRecord(parcel, &record, [](const DebugInfo&, size_t) { return OK; });
    // Copied out, unlike the other reads, so the result stays valid after the parcel is gone.
    if (err == OK) *value = *record;
    return err;
}

status_t writeInterfaceObject(Parcel* parcel, ::android::hidl::base::V1_0::IBase* object) {
    // A remote object goes out as the binder behind its proxy, a local one as its cached stub.
    // Sending a local object twice gives the same binder as long as that stub lives. A null object
    // gives a null binder, which is written as it is.
    sp<IBinder> binder = getOrCreateCachedBinder(object);
    if (binder == nullptr && object != nullptr) return BAD_VALUE;  // no stub for its interface
    return parcel->writeStrongBinder(binder);
}

}  // namespace android::hardware::details
