// SPDX-License-Identifier: Apache-2.0
#include <android/hidl/base/1.0/BnHwBase.h>

#include <hidl/HidlBinderSupport.h>
#include <hidl/Static.h>
#include <log/log.h>

#include "support/ParcelValues.h"
#include "support/RemoteCall.h"
#include "support/StubReply.h"

namespace android::hidl::base::V1_0 {

using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Parcel;
using ::android::hardware::details::StubReply;

namespace {

// Receives IBase transactions and answers them from a local implementation. onTransact checks the
// code, the one-way flag and the interface token in that order, then lets serve pick the helper
// for the code, with an instrumentation event before and after. Methods that answer through a
// callback get one from a StubReply, which then sends the reply; ping and debug reply with a
// status alone, and the two one-way methods write no reply. At the end, stubImplementation goes
// the other way, from a local binder back to the implementation behind it.
bool isOneway(uint32_t code) {
    return code == HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION ||
           code == HIDL_NOTIFY_SYSPROPS_CHANGED_TRANSACTION;
}

// The IBase method a code stands for; null for a code that is not one of them.
const char* baseMethod(uint32_t code) {
    switch (code) {
        case HIDL_INTERFACE_CHAIN_TRANSACTION:
            return "interfaceChain";
        case HIDL_DEBUG_TRANSACTION:
            return "debug";
        case HIDL_INTERFACE_DESCRIPTOR_TRANSACTION:
            return "interfaceDescriptor";
        case HIDL_GET_HASH_CHAIN_TRANSACTION:
            return "getHashChain";
        case HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION:
            return "setHALInstrumentation";
        case HIDL_PING_TRANSACTION:
            return "ping";
        case HIDL_GET_DEBUG_INFO_TRANSACTION:
            return "getDebugInfo";
        case HIDL_NOTIFY_SYSPROPS_CHANGED_TRANSACTION:
            return "notifySyspropsChanged";
        // Null makes onTransact answer UNKNOWN_TRANSACTION before it looks at the flags or the
        // request.
        default:
            return nullptr;
    }
}

// What checkSubclass compares: the address is the id.
const char kStubSubclass = 0;

}  // namespace

BnHwBase::BnHwBase(const sp<IBase>& impl) : BnHwBase(impl, "android.hidl.base@1.0", "IBase") {}

// Derived stubs come in here with their own package and interface names, which go to
// HidlInstrumentor.
BnHwBase::BnHwBase(const sp<IBase>& impl, const std::string& HidlInstrumentor_package,
                   const std::string& HidlInstrumentor_interface)
    : HidlInstrumentor(HidlInstrumentor_package, HidlInstrumentor_interface), mImpl(impl) {
    // The serve helpers call through mImpl without testing it, so a null implementation has to
    // stop the process here.
    LOG_ALWAYS_FATAL_IF(mImpl == nullptr, "a stub needs an implementation");
}

// The map is keyed by the implementation's address. An entry left behind would keep naming a dead
// stub under an address that a later object may be given.
BnHwBase::~BnHwBase() {
    // A newer stub may already have taken the cache entry; leave that one alone.
    ::android::hardware::details::gBnMap.eraseIfEqual(mImpl.get(),
                                                      wp<::android::hardware::BHwBinder>(this));
}

// The id sits in this file's unnamed namespace, so code elsewhere cannot name it.
// stubImplementation relies on this answer before it casts down.
bool BnHwBase::checkSubclass(const void* subclassID) const {
    return subclassID == &kStubSubclass;
}

status_t BnHwBase::onTransact(uint32_t code, const Parcel& request, Parcel* reply, uint32_t flags,
                              TransactCallback /*callback*/) {
    // The name does two jobs: it filters out codes that are not IBase's, and it labels the
    // instrumentation events.
    const char* method = baseMethod(code);
    if (method == nullptr) return UNKNOWN_TRANSACTION;
    // The flag must agree with the method in both directions. A ping sent with FLAG_ONEWAY gives
    // false != true and is refused; setHALInstrumentation sent with it gives true != true and
    // passes.
    if (isOneway(code) != ((flags & FLAG_ONEWAY) != 0)) return BAD_VALUE;
    // The token is at the front of the request, so it has to be consumed before a helper reads
    // arguments.
    if (!request.enforceInterface(IBase::descriptor)) return BAD_TYPE;
    const ::android::hardware::details::MethodName name{"android.hidl.base", "1.0", "IBase",
                                                        method};
    ::android::hardware::details::instrument(*this, SERVER_API_ENTRY, name);
    // The result is held back until the exit event has been sent, so a failed call is reported as
    // finished too.
    status_t err = serve(code, request, reply);
    ::android::hardware::details::instrument(*this, SERVER_API_EXIT, name);
    return err;
}

status_t BnHwBase::serve(uint32_t code, const Parcel& request, Parcel* reply) {
    switch (code) {
        case HIDL_INTERFACE_CHAIN_TRANSACTION:
            return serveInterfaceChain(reply);
        case HIDL_DEBUG_TRANSACTION:
            return serveDebug(request, reply);
        case HIDL_INTERFACE_DESCRIPTOR_TRANSACTION:
            return serveInterfaceDescriptor(reply);
        case HIDL_GET_HASH_CHAIN_TRANSACTION:
            return serveGetHashChain(reply);
        case HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION:
            return serveSetHALInstrumentation();
        case HIDL_PING_TRANSACTION:
            return servePing(reply);
        case HIDL_GET_DEBUG_INFO_TRANSACTION:
            return serveGetDebugInfo(reply);
        // baseMethod has already turned unknown codes away, which leaves notifySyspropsChanged. A
        // code added to baseMethod but not to this switch would end up here as well.
        default:
            return serveNotifySyspropsChanged();
    }
}

status_t BnHwBase::serveInterfaceChain(Parcel* reply) {
    StubReply<hidl_vec<hidl_string>> result("interfaceChain");
    // The implementation runs while the arguments of send are evaluated, so it has returned before
    // send starts to write the reply.
    return result.send(mImpl->interfaceChain(result.callback()), reply,
                       ::android::hardware::details::writeStringVec);
}

// Reads the handle and then the options, the order in which BpHwBase::_hidl_debug writes them. The
// method has no result of its own, so the reply carries only the status.
status_t BnHwBase::serveDebug(const Parcel& request, Parcel* reply) {
    const hidl_handle* fd = nullptr;
    const hidl_vec<hidl_string>* options = nullptr;
    status_t err = ::android::hardware::details::readHandle(request, &fd);
    if (err == OK) err = ::android::hardware::details::readStringVec(request, &options);
    // Both pointers start as null and are dereferenced below, so neither read may have failed.
    if (err != OK) return err;
    return ::android::hardware::details::writeStatusReply(mImpl->debug(*fd, *options), reply);
}

status_t BnHwBase::serveInterfaceDescriptor(Parcel* reply) {
    StubReply<hidl_string> result("interfaceDescriptor");
    return result.send(mImpl->interfaceDescriptor(result.callback()), reply,
                       ::android::hardware::details::writeString);
}

status_t BnHwBase::serveGetHashChain(Parcel* reply) {
    StubReply<::android::hardware::details::HashChain> result("getHashChain");
    return result.send(mImpl->getHashChain(result.callback()), reply,
                       ::android::hardware::details::writeHashChain);
}

// Sets up the stub's own instrumentation before passing the call on, so a failure in the
// implementation does not prevent it.
status_t BnHwBase::serveSetHALInstrumentation() {
    configureInstrumentation();
    // oneway: nobody waits for the outcome.
    (void)mImpl->setHALInstrumentation().isOk();
    return OK;
}

status_t BnHwBase::servePing(Parcel* reply) {
    return ::android::hardware::details::writeStatusReply(mImpl->ping(), reply);
}

status_t BnHwBase::serveGetDebugInfo(Parcel* reply) {
    StubReply<DebugInfo> result("getDebugInfo");
    return result.send(mImpl->getDebugInfo(result.callback()), reply,
                       ::android::hardware::details::writeDebugInfo);
}

// The outcome is dropped, and the caller of this helper sees OK even if the implementation fails.
status_t BnHwBase::serveNotifySyspropsChanged() {
    (void)mImpl->notifySyspropsChanged().isOk();
    return OK;
}

}  // namespace android::hidl::base::V1_0

namespace android::hardware::details {

// Gives back the implementation behind a stub in this process, or null if the binder is null or is
// not a BnHwBase.
sp<::android::hidl::base::V1_0::IBase> stubImplementation(BHwBinder* local) {
    using ::android::hidl::base::V1_0::BnHwBase;
    // The static_cast below checks nothing itself, so the id test must pass first, and the null
    // test must come before that.
    if (local == nullptr || !local->checkSubclass(&::android::hidl::base::V1_0::kStubSubclass)) {
        return nullptr;
    }
    return static_cast<BnHwBase*>(local)->getImpl();
}

}  // namespace android::hardware::details
