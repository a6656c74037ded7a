// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <string.h>

#include <mutex>
#include <type_traits>
#include <vector>

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/HidlTransportUtils.h>
#include <hidl/Status.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>

namespace android::hardware {

// Embedded reads and writes of the HIDL value types: the record itself lives in a parent
// buffer (parentHandle) at parentOffset; its out-of-line data travels as a child buffer (or an
// embedded native handle). A read points the record inside the parcel at the child inside the
// parcel and marks it as not owning it: it stays valid while the parcel lives.

// The characters, with their NUL, are a child of exactly size() + 1 bytes.
status_t readEmbeddedFromParcel(const hidl_string& string, const Parcel& parcel,
                                size_t parentHandle, size_t parentOffset);
status_t writeEmbeddedToParcel(const hidl_string& string, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset);

status_t readEmbeddedFromParcel(const hidl_handle& handle, const Parcel& parcel,
                                size_t parentHandle, size_t parentOffset);
status_t writeEmbeddedToParcel(const hidl_handle& handle, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset);

namespace details {
// A record read from a parcel must not free the parcel's bytes it points at.
void markNotOwning(const void* record, size_t ownsOffset);
constexpr size_t kRecordOwnsOffset =
        12;  // hidl_string and hidl_vec: {8-byte pointer, uint32 size, bool owns}
}  // namespace details

// The elements are a child of size() * sizeof(T) bytes; *handle answers the child's handle,
// the parent of whatever the elements embed.
template <typename T>
status_t readEmbeddedFromParcel(const hidl_vec<T>& vec, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset, size_t* handle) {
    const void* out;
    size_t bytes = vec.size() * sizeof(T);
    size_t offset = parentOffset + hidl_vec<T>::kOffsetOfBuffer;
    status_t err =
            vec.size() == 0
                    ? parcel.readNullableEmbeddedBuffer(bytes, handle, parentHandle, offset, &out)
                    : parcel.readEmbeddedBuffer(bytes, handle, parentHandle, offset, &out);
    if (err == OK) details::markNotOwning(&vec, details::kRecordOwnsOffset);
    return err;
}

template <typename T>
status_t writeEmbeddedToParcel(const hidl_vec<T>& vec, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset, size_t* handle) {
    return parcel->writeEmbeddedBuffer(vec.data(), vec.size() * sizeof(T), handle, parentHandle,
                                       parentOffset + hidl_vec<T>::kOffsetOfBuffer);
}

// A vector of strings with its elements: the child buffer, then each string under it.
status_t readEmbeddedFromParcel(const hidl_vec<hidl_string>& vec, const Parcel& parcel,
                                size_t parentHandle, size_t parentOffset);
status_t writeEmbeddedToParcel(const hidl_vec<hidl_string>& vec, Parcel* parcel,
                               size_t parentHandle, size_t parentOffset);

// A Status travels as its exception code; anything but EX_NONE adds the error code and the
// message. A malformed status answers BAD_VALUE.
status_t writeToParcel(const Status& status, Parcel* parcel);
status_t readFromParcel(Status* status, const Parcel& parcel);

// Tells a hidl_death_recipient when the process behind a proxy dies. It holds both the recipient
// and the proxy weakly: a recipient that is gone is simply not told.
struct hidl_binder_death_recipient : IBinder::DeathRecipient {
    hidl_binder_death_recipient(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                                const sp<::android::hidl::base::V1_0::IBase>& base);
    void binderDied(const wp<IBinder>& who) override;
    wp<hidl_death_recipient> getRecipient();

private:
    wp<hidl_death_recipient> mRecipient;
    uint64_t mCookie;
    wp<::android::hidl::base::V1_0::IBase> mBase;
};

namespace details {

// The death recipients a proxy has linked to its binder; every proxy keeps one.
class DeathRecipientList {
public:
    // False for a null recipient or when the binder refuses (for one that is already dead).
    Return<bool> link(IBinder* binder, const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                      const sp<::android::hidl::base::V1_0::IBase>& proxy);
    // Unlinks the recipient linked last; false when it was never linked.
    Return<bool> unlink(IBinder* binder, const sp<hidl_death_recipient>& recipient);

private:
    std::mutex mMutex;
    std::vector<sp<hidl_binder_death_recipient>> mRecipients;
};

}  // namespace details

// The binder to send for an interface object: null for null, the remote binder of a proxy, and
// for a local object its one live stub, made (by the constructor registered for its descriptor)
// when it has none. Null when no stub can be made.
sp<IBinder> getOrCreateCachedBinder(::android::hidl::base::V1_0::IBase* ifacePtr);

template <typename IType,
          typename = std::enable_if_t<std::is_base_of_v<::android::hidl::base::V1_0::IBase, IType>>>
sp<IBinder> toBinder(sp<IType> iface) {
    return getOrCreateCachedBinder(iface.get());
}

}  // namespace android::hardware
