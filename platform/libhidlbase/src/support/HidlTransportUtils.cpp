// SPDX-License-Identifier: Apache-2.0
#include <hidl/HidlTransportUtils.h>

namespace android::hardware::details {

using ::android::hidl::base::V1_0::IBase;

// Asks an interface object about its own type: whether a name is in its chain, and which
// descriptor it gives. Both functions collect the answer in a local variable through a callback,
// and use it only if the call succeeded.
Return<bool> canCastInterface(IBase* interface, const char* castTo, bool emitError) {
    if (interface == nullptr || castTo == nullptr) return false;
    bool found = false;
    Return<void> chain = interface->interfaceChain([&](const hidl_vec<hidl_string>& descriptors) {
        for (const hidl_string& descriptor : descriptors) {
            if (descriptor == castTo) found = true;
        }
    });
    // With emitError the caller can tell a failed call from a plain "no".
    if (!chain.isOk()) return emitError ? Return<bool>(chain.getStatus()) : Return<bool>(false);
    return found;
}

std::string getDescriptor(IBase* interface) {
    if (interface == nullptr) return "";
    std::string descriptor;
    Return<void> ret =
            interface->interfaceDescriptor([&](const hidl_string& value) { descriptor = value; });
    return ret.isOk() ? descriptor : "";
}

}  // namespace android::hardware::details
