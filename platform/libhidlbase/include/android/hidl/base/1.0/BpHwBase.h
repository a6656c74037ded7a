// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/base/1.0/IHwBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlInternal.h>
#include <hwbinder/IInterface.h>

namespace android::hardware::details {

// The IBase operations of a proxy of any interface: each is a call through the BpHwBase statics,
// and linkToDeath/unlinkToDeath keep the proxy's own recipient list.
template <typename INTERFACE>
class BpHwBaseMethods : public BpInterface<INTERFACE>, public HidlInstrumentor {
public:
    // The binder goes to BpInterface, whose remote() later gives the death-link methods their
    // target. The package and interface names go to HidlInstrumentor, so a derived proxy passes
    // its own names here and not those of IBase.
    BpHwBaseMethods(const sp<IBinder>& impl, const std::string& package,
                    const std::string& interface)
        : BpInterface<INTERFACE>(impl), HidlInstrumentor(package, interface) {}

    using IBase = ::android::hidl::base::V1_0::IBase;
    using interfaceChain_cb = IBase::interfaceChain_cb;
    using interfaceDescriptor_cb = IBase::interfaceDescriptor_cb;
    using getHashChain_cb = IBase::getHashChain_cb;
    using getDebugInfo_cb = IBase::getDebugInfo_cb;

    // A fixed answer that needs no call, so it stays true even after the remote process has died.
    bool isRemote() const override { return true; }

    ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
    ::android::hardware::Return<void>
    debug(const ::android::hardware::hidl_handle& fd,
          const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options) override;
    ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
    ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb) override;
    ::android::hardware::Return<void> setHALInstrumentation() override;
    ::android::hardware::Return<bool> linkToDeath(
            const ::android::sp<::android::hardware::hidl_death_recipient>& recipient,
            uint64_t cookie) override;
    ::android::hardware::Return<void> ping() override;
    ::android::hardware::Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb) override;
    ::android::hardware::Return<void> notifySyspropsChanged() override;
    ::android::hardware::Return<bool> unlinkToDeath(
            const ::android::sp<::android::hardware::hidl_death_recipient>& recipient) override;

private:
    // Belongs to this proxy object, not to the remote binder. A recipient linked through one proxy
    // has to be unlinked through that same proxy, because another proxy of the same service has a
    // list of its own.
    DeathRecipientList mDeathRecipients;
};

}  // namespace android::hardware::details

namespace android::hidl::base::V1_0 {

// The proxy of a remote IBase. Its static _hidl_ members carry out the IBase operations for the
// proxy of any interface: each answers a failed status (and leaves the callback uncalled) when
// the call could not be made or its reply is malformed.
class BpHwBase : public ::android::hardware::details::BpHwBaseMethods<IBase> {
public:
    // Takes a binder that lives in another process. fromBinder in BnHwBase.h creates a proxy only
    // after it has ruled out a null binder and found localBinder() null.
    explicit BpHwBase(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);

    // The proxy is passed twice, once as its IInterface and once as its HidlInstrumentor. Those
    // are separate bases of BpHwBaseMethods, so a static function that does not know the proxy's
    // type could not get from one pointer to the other.
    static ::android::hardware::Return<void> _hidl_interfaceChain(
            ::android::hardware::IInterface* _hidl_this,
            ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
            interfaceChain_cb _hidl_cb);
    // There is no callback because debug has no results to hand over: the returned status is all
    // the caller learns directly, and what the service prints goes to the descriptors in fd.
    static ::android::hardware::Return<void> _hidl_debug(
            ::android::hardware::IInterface* _hidl_this,
            ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
            const ::android::hardware::hidl_handle& fd,
            const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options);
    // The callback type is the alias inherited from BpHwBaseMethods, which takes it from IBase, so
    // a proxy of any interface can pass its callback through unchanged.
    static ::android::hardware::Return<void> _hidl_interfaceDescriptor(
            ::android::hardware::IInterface* _hidl_this,
            ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
            interfaceDescriptor_cb _hidl_cb);
    static ::android::hardware::Return<void> _hidl_getHashChain(
            ::android::hardware::IInterface* _hidl_this,
            ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
            getHashChain_cb _hidl_cb);
    // One-way: the matching serveSetHALInstrumentation in BnHwBase.h is not even given a reply
    // parcel. An ok status therefore says that the call was sent, not that the other process has
    // acted on it.
    static ::android::hardware::Return<void> _hidl_setHALInstrumentation(
            ::android::hardware::IInterface* _hidl_this,
            ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor);
    // Two-way, unlike setHALInstrumentation, although it returns no value either: the stub's
    // servePing has a reply to fill, so an ok status shows that the remote side answered.
    static ::android::hardware::Return<void> _hidl_ping(
            ::android::hardware::IInterface* _hidl_this,
            ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor);
    static ::android::hardware::Return<void> _hidl_getDebugInfo(
            ::android::hardware::IInterface* _hidl_this,
            ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
            getDebugInfo_cb _hidl_cb);
    // One-way like _hidl_setHALInstrumentation, so an ok status does not mean that the other
    // process has handled the change yet.
    static ::android::hardware::Return<void> _hidl_notifySyspropsChanged(
            ::android::hardware::IInterface* _hidl_this,
            ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor);
};

}  // namespace android::hidl::base::V1_0

namespace android::hardware::details {

// The bodies stand here, after BpHwBase, because they call its statics and need its full
// declaration, while BpHwBase itself derives from the template above. Moving them into the class
// would break that circle of dependencies. Each this converts to the base pointer the static asks
// for.
template <typename INTERFACE>
Return<void> BpHwBaseMethods<INTERFACE>::interfaceChain(interfaceChain_cb _hidl_cb) {
    return ::android::hidl::base::V1_0::BpHwBase::_hidl_interfaceChain(this, this, _hidl_cb);
}

// fd and options go on by reference and are not copied here, so they must stay valid until the
// call returns.
template <typename INTERFACE>
Return<void> BpHwBaseMethods<INTERFACE>::debug(const hidl_handle& fd,
                                               const hidl_vec<hidl_string>& options) {
    return ::android::hidl::base::V1_0::BpHwBase::_hidl_debug(this, this, fd, options);
}

// The answer comes from the remote object, so it may name an interface derived from INTERFACE
// rather than INTERFACE itself.
template <typename INTERFACE>
Return<void> BpHwBaseMethods<INTERFACE>::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    return ::android::hidl::base::V1_0::BpHwBase::_hidl_interfaceDescriptor(this, this, _hidl_cb);
}

// The hashes are not kept in this class, so asking again means another call to the other process.
template <typename INTERFACE>
Return<void> BpHwBaseMethods<INTERFACE>::getHashChain(getHashChain_cb _hidl_cb) {
    return ::android::hidl::base::V1_0::BpHwBase::_hidl_getHashChain(this, this, _hidl_cb);
}

template <typename INTERFACE>
Return<void> BpHwBaseMethods<INTERFACE>::setHALInstrumentation() {
    return ::android::hidl::base::V1_0::BpHwBase::_hidl_setHALInstrumentation(this, this);
}

// Does not go through a BpHwBase static as the calls above do: the work needs this proxy's own
// mDeathRecipients, which an IInterface pointer would not reach.
template <typename INTERFACE>
Return<bool> BpHwBaseMethods<INTERFACE>::linkToDeath(const sp<hidl_death_recipient>& recipient,
                                                     uint64_t cookie) {
    // The cookie and this proxy go along with the recipient because
    // hidl_death_recipient::serviceDied is told both which cookie was given and which interface
    // died.
    return mDeathRecipients.link(this->remote(), recipient, cookie, this);
}

template <typename INTERFACE>
Return<void> BpHwBaseMethods<INTERFACE>::ping() {
    return ::android::hidl::base::V1_0::BpHwBase::_hidl_ping(this, this);
}

template <typename INTERFACE>
Return<void> BpHwBaseMethods<INTERFACE>::getDebugInfo(getDebugInfo_cb _hidl_cb) {
    return ::android::hidl::base::V1_0::BpHwBase::_hidl_getDebugInfo(this, this, _hidl_cb);
}

template <typename INTERFACE>
Return<void> BpHwBaseMethods<INTERFACE>::notifySyspropsChanged() {
    return ::android::hidl::base::V1_0::BpHwBase::_hidl_notifySyspropsChanged(this, this);
}

template <typename INTERFACE>
Return<bool> BpHwBaseMethods<INTERFACE>::unlinkToDeath(const sp<hidl_death_recipient>& recipient) {
    // The link is looked up by recipient alone, without a cookie. A caller that linked one
    // recipient under cookies 1 and 2 cannot say here which of the two it means, so separate links
    // are best given separate recipients.
    return mDeathRecipients.unlink(this->remote(), recipient);
}

}  // namespace android::hardware::details
