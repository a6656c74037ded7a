// SPDX-License-Identifier: Apache-2.0
#include <android/hidl/base/1.0/BpHwBase.h>

#include "support/ParcelValues.h"
#include "support/RemoteCall.h"

namespace android::hidl::base::V1_0 {

using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IInterface;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::details::callRemote;
using ::android::hardware::details::HidlInstrumentor;

namespace {

namespace wire = ::android::hardware::details;

// A two-way IBase call without arguments whose reply carries one value for the callback.
template <typename T, typename Callback>
Return<void> callForValue(IInterface* self, HidlInstrumentor* instrumentor, const char* method,
                          uint32_t code, status_t (*read)(const Parcel&, const T**),
                          Callback callback) {
    // Flags of 0 make the call wait for its reply, and the null writer leaves the request without
    // arguments. The lambda holds read and callback by reference, so it must run before this
    // function returns.
    return callRemote(self, *instrumentor, {"android.hidl.base", "1.0", "IBase", method}, code,
                      IBase::descriptor, 0, nullptr, [&](const Parcel& reply) {
                          const T* value = nullptr;
                          status_t err = read(reply, &value);
                          // After a failed read, value may still be null. The callback is then
                          // skipped, and the error goes back to callRemote instead.
                          if (err == OK) callback(*value);
                          return err;
                      });
}

// For calls that bring back no value. The caller chooses the flags: ping passes 0 and waits for a
// status, while the two notifications pass FLAG_ONEWAY.
Return<void> callWithoutResult(IInterface* self, HidlInstrumentor* instrumentor, const char* method,
                               uint32_t code, uint32_t flags) {
    return callRemote(self, *instrumentor, {"android.hidl.base", "1.0", "IBase", method}, code,
                      IBase::descriptor, flags, nullptr, nullptr);
}

}  // namespace

BpHwBase::BpHwBase(const sp<::android::hardware::IBinder>& _hidl_impl)
    : BpHwBaseMethods<IBase>(_hidl_impl, "android.hidl.base@1.0", "IBase") {}

// Works on the proxy it is handed, whatever that proxy's own interface is. The token sent is still
// IBase::descriptor, the one BnHwBase::onTransact checks for, even when a derived stub passed the
// call on to it.
Return<void> BpHwBase::_hidl_interfaceChain(IInterface* _hidl_this,
                                            HidlInstrumentor* _hidl_this_instrumentor,
                                            interfaceChain_cb _hidl_cb) {
    return callForValue(_hidl_this, _hidl_this_instrumentor, "interfaceChain",
                        HIDL_INTERFACE_CHAIN_TRANSACTION, wire::readStringVec, _hidl_cb);
}

// Unlike the other IBase calls, this one sends arguments. No reader is needed because serveDebug
// replies with a status alone.
Return<void> BpHwBase::_hidl_debug(IInterface* _hidl_this,
                                   HidlInstrumentor* _hidl_this_instrumentor, const hidl_handle& fd,
                                   const hidl_vec<hidl_string>& options) {
    return callRemote(
            _hidl_this, *_hidl_this_instrumentor, {"android.hidl.base", "1.0", "IBase", "debug"},
            HIDL_DEBUG_TRANSACTION, IBase::descriptor, 0,
            [&](Parcel* request) {
                status_t err = wire::writeHandle(request, fd);
                // The handle goes first because serveDebug reads it first. If writing it failed,
                // the options are left out and that error is returned.
                return err == OK ? wire::writeStringVec(request, options) : err;
            },
            nullptr);
}

// The reader has to match the writer in BnHwBase::serveInterfaceDescriptor: readString here,
// writeString there. The same pairing holds for the other calls that return a value.
Return<void> BpHwBase::_hidl_interfaceDescriptor(IInterface* _hidl_this,
                                                 HidlInstrumentor* _hidl_this_instrumentor,
                                                 interfaceDescriptor_cb _hidl_cb) {
    return callForValue(_hidl_this, _hidl_this_instrumentor, "interfaceDescriptor",
                        HIDL_INTERFACE_DESCRIPTOR_TRANSACTION, wire::readString, _hidl_cb);
}

Return<void> BpHwBase::_hidl_getHashChain(IInterface* _hidl_this,
                                          HidlInstrumentor* _hidl_this_instrumentor,
                                          getHashChain_cb _hidl_cb) {
    return callForValue(_hidl_this, _hidl_this_instrumentor, "getHashChain",
                        HIDL_GET_HASH_CHAIN_TRANSACTION, wire::readHashChain, _hidl_cb);
}

// The one-way flag is required, since BnHwBase::onTransact answers BAD_VALUE to this code without
// it. The returned status therefore says nothing about how the remote implementation fared.
Return<void> BpHwBase::_hidl_setHALInstrumentation(IInterface* _hidl_this,
                                                   HidlInstrumentor* _hidl_this_instrumentor) {
    return callWithoutResult(_hidl_this, _hidl_this_instrumentor, "setHALInstrumentation",
                             HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION,
                             ::android::hardware::IBinder::FLAG_ONEWAY);
}

// Flags of 0 matter here: the call waits for the status that servePing writes, so success shows
// that the other side answered.
Return<void> BpHwBase::_hidl_ping(IInterface* _hidl_this,
                                  HidlInstrumentor* _hidl_this_instrumentor) {
    return callWithoutResult(_hidl_this, _hidl_this_instrumentor, "ping", HIDL_PING_TRANSACTION, 0);
}

// Does not use callForValue, because readDebugInfo fills in an object owned by the caller, whereas
// callForValue expects a reader that hands back a pointer.
Return<void> BpHwBase::_hidl_getDebugInfo(IInterface* _hidl_this,
                                          HidlInstrumentor* _hidl_this_instrumentor,
                                          getDebugInfo_cb _hidl_cb) {
    return callRemote(_hidl_this, *_hidl_this_instrumentor,
                      {"android.hidl.base", "1.0", "IBase", "getDebugInfo"},
                      HIDL_GET_DEBUG_INFO_TRANSACTION, IBase::descriptor, 0, nullptr,
                      [&](const Parcel& reply) {
                          // This object lives only as long as the reader runs, so a callback that
                          // wants to keep the data must copy it.
                          DebugInfo info;
                          status_t err = wire::readDebugInfo(reply, &info);
                          // Runs only for a complete read, so the callback does not see a
                          // half-filled info.
                          if (err == OK) _hidl_cb(info);
                          return err;
                      });
}

// One-way, like _hidl_setHALInstrumentation, and refused by the stub if the flag is missing. The
// stub's isOneway and the flags passed in this file must change together.
Return<void> BpHwBase::_hidl_notifySyspropsChanged(IInterface* _hidl_this,
                                                   HidlInstrumentor* _hidl_this_instrumentor) {
    return callWithoutResult(_hidl_this, _hidl_this_instrumentor, "notifySyspropsChanged",
                             HIDL_NOTIFY_SYSPROPS_CHANGED_TRANSACTION,
                             ::android::hardware::IBinder::FLAG_ONEWAY);
}

}  // namespace android::hidl::base::V1_0
