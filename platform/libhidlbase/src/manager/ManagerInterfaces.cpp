// SPDX-License-Identifier: Apache-2.0
#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/manager/1.0/BnHwServiceManager.h>
#include <android/hidl/manager/1.0/BnHwServiceNotification.h>
#include <android/hidl/manager/1.0/BpHwServiceManager.h>
#include <android/hidl/manager/1.0/BpHwServiceNotification.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>

namespace android::hidl::manager::V1_0 {

using ::android::hardware::hidl_array;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::IBase;

namespace {

// The manager's interfaces are this host's own and have no published hash: all zero, as for
// an interface that was never frozen.
const hidl_array<uint8_t, 32> kUnfrozenHash{};

// Both interfaces derive from IBase directly.
Return<void> answerChain(const char* descriptor, const IBase::interfaceChain_cb& callback) {
    // The interface itself comes first and its parent after it. answerHashChain keeps the same
    // order, so entry 0 of both lists belongs to the manager interface and entry 1 to IBase.
    callback({descriptor, IBase::descriptor});
    return Void();
}

Return<void> answerHashChain(const IBase::getHashChain_cb& callback) {
    callback({kUnfrozenHash, ::android::hidl::base::V1_0::kIBaseHash});
    return Void();
}

// Stores, under the interface's descriptor, a function that wraps an object of that interface in
// its stub. The void pointer gives the functions for all interfaces one type.
template <typename IType, typename StubType>
void registerStubConstructor() {
    ::android::hardware::details::getBnConstructorMap().set(
            IType::descriptor, [](void* iface) -> sp<::android::hardware::IBinder> {
                // The pointer must have been made from an IType pointer, because a cast from void*
                // cannot adjust the address for another base class.
                return new StubType(static_cast<IType*>(iface));
            });
}

// Stubs for the platform's own interfaces, so their local objects can be sent.
__attribute__((constructor)) void registerStubConstructors() {
    // Runs when the library is loaded, before main. The two manager descriptors defined below are
    // set by then, since a pointer to a string literal needs no code to initialize it.
    registerStubConstructor<IBase, ::android::hidl::base::V1_0::BnHwBase>();
    registerStubConstructor<IServiceManager, BnHwServiceManager>();
    registerStubConstructor<IServiceNotification, BnHwServiceNotification>();
}

}  // namespace

// This text is the token that the proxy writes and the stub checks, as well as the key for the
// stub constructor, so both processes must agree on it.
const char* IServiceManager::descriptor = "android.hidl.manager@1.0::IServiceManager";
const char* IServiceNotification::descriptor = "android.hidl.manager@1.0::IServiceNotification";

// A local manager answers directly from here; for a remote caller, BnHwBase::serveInterfaceChain
// calls it and sends the result.
Return<void> IServiceManager::interfaceChain(interfaceChain_cb _hidl_cb) {
    return answerChain(descriptor, _hidl_cb);
}

Return<void> IServiceManager::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    _hidl_cb(descriptor);
    return Void();
}

Return<void> IServiceManager::getHashChain(getHashChain_cb _hidl_cb) {
    return answerHashChain(_hidl_cb);
}

// The proxy type is named so that a parent living in another process can be wrapped as an
// IServiceManager. The descriptor says which interface the parent has to offer.
Return<sp<IServiceManager>> IServiceManager::castFrom(const sp<IBase>& parent, bool emitError) {
    return ::android::hardware::details::castInterface<IServiceManager, IBase, BpHwServiceManager>(
            parent, descriptor, emitError);
}

Return<void> IServiceNotification::interfaceChain(interfaceChain_cb _hidl_cb) {
    return answerChain(descriptor, _hidl_cb);
}

Return<void> IServiceNotification::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    _hidl_cb(descriptor);
    return Void();
}

Return<void> IServiceNotification::getHashChain(getHashChain_cb _hidl_cb) {
    return answerHashChain(_hidl_cb);
}

// Works like IServiceManager::castFrom, with the listener's descriptor and proxy.
Return<sp<IServiceNotification>> IServiceNotification::castFrom(const sp<IBase>& parent,
                                                                bool emitError) {
    return ::android::hardware::details::castInterface<IServiceNotification, IBase,
                                                       BpHwServiceNotification>(parent, descriptor,
                                                                                emitError);
}

// Gives only the IBase view of a binder, which suits services whose real interface is unknown
// here. Going on to a particular interface is the job of its castFrom.
sp<IBase> baseFromBinder(const sp<::android::hardware::IBinder>& binder) {
    return ::android::hardware::fromBinder<IBase, ::android::hidl::base::V1_0::BpHwBase,
                                           ::android::hidl::base::V1_0::BnHwBase>(binder);
}

}  // namespace android::hidl::manager::V1_0
