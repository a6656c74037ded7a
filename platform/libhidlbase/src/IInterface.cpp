// SPDX-License-Identifier: Apache-2.0
#include <hwbinder/IInterface.h>

namespace android::hardware {

IInterface::IInterface() = default;
IInterface::~IInterface() = default;

sp<IBinder> IInterface::asBinder(const IInterface* iface) {
    return iface == nullptr ? nullptr : const_cast<IInterface*>(iface)->onAsBinder();
}

sp<IBinder> IInterface::asBinder(const sp<IInterface>& iface) {
    return iface == nullptr ? nullptr : iface->onAsBinder();
}

}  // namespace android::hardware
