// SPDX-License-Identifier: Apache-2.0
#include <android/hidl/base/1.0/IBase.h>

#include <utils/misc.h>

namespace android::hidl::base::V1_0 {

using ::android::hardware::hidl_array;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;

const char* IBase::descriptor = "android.hidl.base@1.0::IBase";

// getHashChain lists this at the same position at which interfaceChain lists the descriptor, so
// the two lists have to stay in step.
const uint8_t kIBaseHash[32] = {0xec, 0x7f, 0xd7, 0x9e, 0xd0, 0x2d, 0xfa, 0x85, 0xbc, 0x49, 0x94,
                                0x26, 0xad, 0xae, 0x3e, 0xbe, 0x23, 0xef, 0x05, 0x24, 0xf3, 0xcd,
                                0x69, 0x57, 0x13, 0x93, 0x24, 0xb8, 0x3b, 0x18, 0xca, 0x4c};

// The result goes to the callback before the method returns. The vector is a temporary, so a
// callback that wants to keep it must copy it.
Return<void> IBase::interfaceChain(interfaceChain_cb _hidl_cb) {
    _hidl_cb(hidl_vec<hidl_string>{hidl_string(descriptor)});
    return Void();
}

Return<void> IBase::debug(const hidl_handle&, const hidl_vec<hidl_string>&) {
    return Void();
}

Return<void> IBase::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    _hidl_cb(hidl_string(descriptor));
    return Void();
}

Return<void> IBase::getHashChain(getHashChain_cb _hidl_cb) {
    _hidl_cb(hidl_vec<hidl_array<uint8_t, 32>>{hidl_array<uint8_t, 32>(kIBaseHash)});
    return Void();
}

Return<void> IBase::setHALInstrumentation() {
    return Void();
}

// Registers nothing and ignores the cookie: the answer only tells whether a recipient was given,
// and unlinkToDeath answers by the same test.
Return<bool> IBase::linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t) {
    return recipient != nullptr;
}

Return<void> IBase::ping() {
    return Void();
}

// This default record gives away neither a process id nor an object address. The architecture is
// fixed, in line with the 8-byte pointers that MessageFormat.h asserts.
Return<void> IBase::getDebugInfo(getDebugInfo_cb _hidl_cb) {
    DebugInfo info;
    info.pid = -1;
    info.ptr = 0;
    info.arch = DebugInfo::Architecture::IS_64BIT;
    _hidl_cb(info);
    return Void();
}

Return<void> IBase::notifySyspropsChanged() {
    ::android::report_sysprop_change();
    return Void();
}

Return<bool> IBase::unlinkToDeath(const sp<hidl_death_recipient>& recipient) {
    return recipient != nullptr;
}

// Needs no check of the interface chain, as the parent already has the wanted type; a null parent
// comes back as null.
Return<sp<IBase>> IBase::castFrom(const sp<IBase>& parent, bool) {
    return parent;
}

}  // namespace android::hidl::base::V1_0
