// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <functional>

#include <android/hidl/base/1.0/types.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>

namespace android::hidl::base::V1_0 {

// The base of every interface: identity, debugging and death notification. The defaults here
// describe IBase itself; each interface overrides the identity operations.
struct IBase : virtual public ::android::RefBase {
    // Static, so it isn't dispatched on the object: IServiceManager and IServiceNotification each
    // declare their own, which hides this one, and the qualifying type picks the string.
    static const char* descriptor;

    // False fits an implementation living in this process; a class that forwards to another
    // process has to override it.
    virtual bool isRemote() const { return false; }

    using interfaceChain_cb = std::function<void(
            const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& descriptors)>;
    // The list goes to the callback and the return value carries only the call's status. Copy
    // whatever must outlive the callback, since strings read from a parcel point into it.
    virtual ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb);

    // Despite its name, fd is a native handle, which can be null or hold several descriptors.
    virtual ::android::hardware::Return<void> debug(
            const ::android::hardware::hidl_handle& fd,
            const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options);

    using interfaceDescriptor_cb =
            std::function<void(const ::android::hardware::hidl_string& descriptor)>;
    // The virtual counterpart of the static descriptor, for when only an IBase pointer is at hand.
    virtual ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb);

    using getHashChain_cb =
            std::function<void(const ::android::hardware::hidl_vec<
                               ::android::hardware::hidl_array<uint8_t, 32>>& hashchain)>;
    // Each element is 32 bytes, the size of kIBaseHash, so two hashes take 64 contiguous bytes.
    virtual ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb);

    // Its code is marked oneway, so a good status from a remote object doesn't show that the call
    // has run.
    virtual ::android::hardware::Return<void> setHALInstrumentation();

    // The recipient is held weakly, so the caller must keep its own reference or no death is
    // reported. The cookie distinguishes links that share a recipient.
    virtual ::android::hardware::Return<bool> linkToDeath(
            const ::android::sp<::android::hardware::hidl_death_recipient>& recipient,
            uint64_t cookie);

    virtual ::android::hardware::Return<void> ping();

    using getDebugInfo_cb = std::function<void(const DebugInfo& info)>;
    virtual ::android::hardware::Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb);

    virtual ::android::hardware::Return<void> notifySyspropsChanged();

    // Takes no cookie: a recipient linked twice loses its latest link first and needs a second
    // call for the other.
    virtual ::android::hardware::Return<bool> unlinkToDeath(
            const ::android::sp<::android::hardware::hidl_death_recipient>& recipient);

    static ::android::hardware::Return<::android::sp<IBase>> castFrom(
            const ::android::sp<IBase>& parent, bool emitError = false);

    virtual ~IBase() {}
};

// The published hash of android.hidl.base@1.0::IBase.
extern const uint8_t kIBaseHash[32];

}  // namespace android::hidl::base::V1_0
