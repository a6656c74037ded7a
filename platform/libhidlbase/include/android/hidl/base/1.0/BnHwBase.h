// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <string>

#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/base/1.0/IHwBase.h>
#include <hidl/HidlInternal.h>
#include <hidl/HidlTransportUtils.h>
#include <hwbinder/Binder.h>
#include <hwbinder/Parcel.h>

namespace android::hidl::base::V1_0 {

// The stub that serves a local IBase to other processes. Stubs of other interfaces derive from
// it and hand it the codes they do not know, so the IBase operations are served in one place.
class BnHwBase : public ::android::hardware::BHwBinder,
                 public ::android::hardware::details::HidlInstrumentor {
public:
    explicit BnHwBase(const ::android::sp<IBase>& impl);
    BnHwBase(const ::android::sp<IBase>& impl, const std::string& HidlInstrumentor_package,
             const std::string& HidlInstrumentor_interface);
    ~BnHwBase() override;

    ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& request,
                                   ::android::hardware::Parcel* reply, uint32_t flags = 0,
                                   TransactCallback callback = nullptr) override;

    ::android::sp<IBase> getImpl() { return mImpl; }

    // True for the id that marks interface stubs, which stubImplementation asks.
    bool checkSubclass(const void* subclassID) const override;

private:
    ::android::status_t serve(uint32_t code, const ::android::hardware::Parcel& request,
                              ::android::hardware::Parcel* reply);
    ::android::status_t serveInterfaceChain(::android::hardware::Parcel* reply);
    ::android::status_t serveDebug(const ::android::hardware::Parcel& request,
                                   ::android::hardware::Parcel* reply);
    ::android::status_t serveInterfaceDescriptor(::android::hardware::Parcel* reply);
    ::android::status_t serveGetHashChain(::android::hardware::Parcel* reply);
    ::android::status_t serveSetHALInstrumentation();
    ::android::status_t servePing(::android::hardware::Parcel* reply);
    ::android::status_t serveGetDebugInfo(::android::hardware::Parcel* reply);
    ::android::status_t serveNotifySyspropsChanged();

    const ::android::sp<IBase> mImpl;
};

}  // namespace android::hidl::base::V1_0

namespace android::hardware {

namespace details {
// The implementation behind a local binder that is an interface stub (a BnHwBase), else null.
// The binder says what it is (checkSubclass): interface code is built without RTTI.
sp<::android::hidl::base::V1_0::IBase> stubImplementation(BHwBinder* local);
}  // namespace details

// The interface object for a binder read from a parcel: the implementation behind a local stub
// (null when its chain lacks IType), or a new proxy for a remote binder.
template <typename IType, typename ProxyType, typename StubType>
sp<IType> fromBinder(const sp<IBinder>& binderIface) {
    if (binderIface == nullptr) return nullptr;
    BHwBinder* local = binderIface->localBinder();
    if (local == nullptr) return new ProxyType(binderIface);
    sp<::android::hidl::base::V1_0::IBase> impl = details::stubImplementation(local);
    if (impl == nullptr ||
        !details::canCastInterface(impl.get(), IType::descriptor).withDefault(false)) {
        return nullptr;
    }
    return static_cast<IType*>(impl.get());
}

}  // namespace android::hardware
