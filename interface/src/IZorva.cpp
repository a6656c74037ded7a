// SPDX-License-Identifier: Apache-2.0
#include <android/hardware/zorva/1.0/IZorva.h>

#include <android/hardware/zorva/1.0/BpHwZorva.h>
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>

namespace android::hardware::zorva::V1_0 {

using ::android::hidl::base::V1_0::IBase;

// Interface-side half of IZorva: its default answers about its own identity, casts from other
// interface pointers, and the ways to find, register and watch a service. One descriptor string
// ties these together, as it names the interface in the chain, in casts and at the service
// manager. Lookups end in either a BpHwZorva around a remote binder or a cast of a local object.
const char* IZorva::descriptor("android.hardware.zorva@1.0::IZorva");

Return<void> IZorva::interfaceChain(interfaceChain_cb _hidl_cb) {
    // Most derived first. getHashChain answers in the same order, so entry 0 of each belongs to
    // IZorva and entry 1 to IBase.
    _hidl_cb({IZorva::descriptor, IBase::descriptor});
    return Void();
}

Return<void> IZorva::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    _hidl_cb(IZorva::descriptor);
    return Void();
}

Return<void> IZorva::getHashChain(getHashChain_cb _hidl_cb) {
    // IZorva has no published hash yet: all zero, then the base interface's.
    _hidl_cb({hidl_array<uint8_t, 32>(),
              hidl_array<uint8_t, 32>(::android::hidl::base::V1_0::kIBaseHash)});
    return Void();
}

// The type already fits, so there is nothing to check and a null parent comes back as null.
Return<sp<IZorva>> IZorva::castFrom(const sp<IZorva>& parent, bool) {
    return parent;
}

Return<sp<IZorva>> IZorva::castFrom(const sp<IBase>& parent, bool emitError) {
    return ::android::hardware::details::castInterface<IZorva, IBase, BpHwZorva>(
            parent, IZorva::descriptor, emitError);
}

namespace {

sp<IZorva> lookUp(const std::string& serviceName, bool wait, bool getStub) {
    sp<IBase> base = ::android::hardware::details::getRawServiceInternal(
            IZorva::descriptor, serviceName, wait, getStub);
    if (base == nullptr) return nullptr;
    if (base->isRemote()) {
        // A remote object is wrapped in a proxy directly, with no cast that would ask for its
        // interface chain.
        return new BpHwZorva(::android::hardware::getOrCreateCachedBinder(base.get()));
    }
    // A local object has to prove to be an IZorva; a failed cast becomes null, the same answer as
    // for no service.
    return IZorva::castFrom(base).withDefault(nullptr);
}

}  // namespace

sp<IZorva> IZorva::getService(const std::string& serviceName, bool getStub) {
    return lookUp(serviceName, true, getStub);
}

sp<IZorva> IZorva::tryGetService(const std::string& serviceName, bool getStub) {
    return lookUp(serviceName, false, getStub);
}

status_t IZorva::registerAsService(const std::string& serviceName) {
    const sp<IBase> self = this;
    return ::android::hardware::details::registerAsServiceInternal(self, serviceName);
}

bool IZorva::registerForNotifications(
        const std::string& serviceName,
        const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification) {
    const sp<::android::hidl::manager::V1_0::IServiceManager> manager =
            ::android::hardware::defaultServiceManager();
    if (manager == nullptr) return false;
    Return<bool> success =
            manager->registerForNotifications(IZorva::descriptor, serviceName, notification);
    // isOk() has to come first: reading the value of a failed call would end the process. A failed
    // call thus counts as false.
    return success.isOk() && success;
}

std::string toString(const sp<IZorva>& o) {
    if (o == nullptr) return "null";
    std::string text = "[class or subclass of ";
    text += IZorva::descriptor;
    text += "]";
    text += o->isRemote() ? "@remote" : "@local";
    return text;
}

}  // namespace android::hardware::zorva::V1_0
