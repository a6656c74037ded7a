// SPDX-License-Identifier: Apache-2.0
#define LOG_TAG "android.hardware.zorva@1.0::Zorva"

#include <android/hardware/zorva/1.0/BnHwZorva.h>

#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>
#include <log/log.h>

#include "CallPoints.h"
#include "WireFormat.h"

namespace android::hardware::zorva::V1_0 {

using ::android::hardware::Parcel;
using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::base::V1_0::DebugInfo;
using details::CallPoint;
using details::HidlInstrumentor;

namespace {

constexpr CallPoint kSetAppFlag =
        details::ownMethod("HIDL::IZorva::SetAppFlag::server", "SetAppFlag");
constexpr CallPoint kGetAppFlag =
        details::ownMethod("HIDL::IZorva::GetAppFlag::server", "GetAppFlag");

// What every answered call writes first: made once, not made and undone in each reply.
const Status kOk = Status::ok();

}  // namespace

// The stub's own reference, which lives as long as the stub, and whoever transacts holds the stub
// for the call: no copy of it per call.
IZorva* BnHwZorva::servedImpl(BnHwBase* _hidl_this) {
    // The cast is unchecked: the static handlers take a BnHwBase, and whoever calls them must pass
    // one that really is a BnHwZorva.
    return static_cast<BnHwZorva*>(_hidl_this)->mServedImpl.get();
}

// The base gets the implementation as an IBase, while mServedImpl keeps it typed, so that serving
// a call needs no interface cast.
BnHwZorva::BnHwZorva(const sp<IZorva>& _hidl_impl)
    : BnHwBase(_hidl_impl, details::kPackageVersioned, details::kInterface),
      mServedImpl(_hidl_impl) {
    // Scheduling policy and the wish for the caller's SID are looked up by implementation, once,
    // here: a setting made for the object later is not picked up by this stub.
    const auto prio = ::android::hardware::details::getMinSchedulerPolicy(_hidl_impl);
    setMinSchedulingPolicy(prio.sched_policy, prio.prio);
    setRequestingSid(::android::hardware::details::getRequestingSid(_hidl_impl));
}

// mServedImpl is destroyed only after this body, so its address, the cache key, cannot yet belong
// to another object.
BnHwZorva::~BnHwZorva() {
    // Only this stub's own cache entry goes; a newer stub of the same object keeps its entry.
    ::android::hardware::details::gBnMap.eraseIfEqual(mServedImpl.get(),
                                                      wp<::android::hardware::BHwBinder>(this));
}

status_t BnHwZorva::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data, Parcel* _hidl_reply,
                               uint32_t _hidl_flags, TransactCallback _hidl_cb) {
    status_t err;
    // The callback can be moved in each branch because only one of them runs. A code of neither
    // own method leaves from the default branch with its flags, and so skips the null translation
    // below.
    switch (_hidl_code) {
        case details::kSetAppFlagCode:
            err = _hidl_SetAppFlag(this, _hidl_data, _hidl_reply, std::move(_hidl_cb));
            break;
        case details::kGetAppFlagCode:
            err = _hidl_GetAppFlag(this, _hidl_data, _hidl_reply, std::move(_hidl_cb));
            break;
        default:
            return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags,
                                        std::move(_hidl_cb));
    }
    // A null where a value was required becomes an exception in the reply, so the caller gets a
    // null pointer status instead of a failed transaction. Other errors go back unchanged.
    if (err == UNEXPECTED_NULL) {
        err = writeToParcel(Status::fromExceptionCode(Status::EX_NULL_POINTER), _hidl_reply);
    }
    return err;
}

status_t BnHwZorva::_hidl_SetAppFlag(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                     Parcel* _hidl_reply, TransactCallback /* _hidl_cb */) {
    // Read once, so that the entry and exit events of one call agree even if instrumentation is
    // switched while it runs.
    const bool instrumented = _hidl_this->isInstrumentationEnabled();
    if (!_hidl_data.enforceInterface(IZorva::descriptor)) return BAD_TYPE;

    hidl_handle fd;
    const hidl_string* name = nullptr;
    // Arguments are read in the order the client wrote them, name and then handle. Each failed
    // read returns before traceBegin, so no trace section is left open and the implementation
    // never sees a half-read call.
    status_t err = details::readName(_hidl_data, &name);
    if (err != OK) return err;
    const native_handle_t* native = nullptr;
    // A null handle is accepted here and reaches the implementation as an empty one. The
    // descriptors are not duplicated: fd only borrows them from the request, so an implementation
    // that keeps them must clone.
    err = _hidl_data.readNullableNativeHandleNoDup(&native);
    if (err != OK) return err;
    fd = native;

    const auto& callbacks = _hidl_this->getInstrumentationCallbacks();
    details::traceBegin(kSetAppFlag.label);
    details::sendBatch(instrumented, callbacks, HidlInstrumentor::SERVER_API_ENTRY, kSetAppFlag,
                       name, &fd);
    Return<void> ret = servedImpl(_hidl_this)->SetAppFlag(*name, fd);
    details::traceEnd();
    details::sendBatch(instrumented, callbacks, HidlInstrumentor::SERVER_API_EXIT, kSetAppFlag);
    // A failed Return from a local implementation ends the process with a fatal log; past this
    // line the answer is always kOk.
    ret.assertOk();

    // Sent by the transport once this returns.
    (void)writeToParcel(kOk, _hidl_reply);
    return OK;
}

status_t BnHwZorva::_hidl_GetAppFlag(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                     Parcel* _hidl_reply, TransactCallback _hidl_cb) {
    const bool instrumented = _hidl_this->isInstrumentationEnabled();
    if (!_hidl_data.enforceInterface(IZorva::descriptor)) return BAD_TYPE;

    const hidl_string* name = nullptr;
    status_t err = details::readName(_hidl_data, &name);
    if (err != OK) return err;

    const auto& callbacks = _hidl_this->getInstrumentationCallbacks();
    details::traceBegin(kGetAppFlag.label);
    details::sendBatch(instrumented, callbacks, HidlInstrumentor::SERVER_API_ENTRY, kGetAppFlag,
                       name);
    // What the result callback needs, behind one reference: so captured, the callback fits in
    // std::function without a heap allocation.
    struct Answering {
        // These members refer to the handler's parameters and locals, so the callback must run
        // before GetAppFlag returns. An implementation that stored it and called it later would
        // use a dead stack frame.
        Parcel* reply;
        TransactCallback& send;
        bool instrumented;
        const details::Callbacks& callbacks;
        // Outcome of writing the reply, kept here because the callback itself returns nothing; the
        // handler returns it at the end.
        status_t status;
        bool called;
    } answering{_hidl_reply, _hidl_cb, instrumented, callbacks, OK, false};
    Return<void> ret =
            servedImpl(_hidl_this)
                    ->GetAppFlag(*name, [&answering](int32_t result, const hidl_handle& fd) {
                        // A second answer would be appended to a reply that may already have been
                        // sent, so it is fatal rather than ignored.
                        if (answering.called) {
                            LOG_ALWAYS_FATAL(
                                    "GetAppFlag: _hidl_cb called a second time, but must be called "
                                    "once.");
                        }
                        answering.called = true;
                        Parcel* reply = answering.reply;
                        (void)writeToParcel(kOk, reply);
                        status_t& status = answering.status;
                        // The reply holds the status, the result and the handle, in that order.
                        // For a name that is not stored, IZorva's contract gives kOk, 0 and an
                        // empty handle. If the result cannot be written, the handle is not tried
                        // and nothing is sent from here.
                        status = reply->writeInt32(result);
                        if (status == OK)
                            status = reply->writeNativeHandleNoDup(fd.getNativeHandle());
                        // Closes the section opened before the call. It sits in the callback, so
                        // the trace covers the work up to the answer and not what the
                        // implementation does after it; exactly one callback keeps begin and end
                        // paired.
                        details::traceEnd();
                        details::sendBatch(answering.instrumented, answering.callbacks,
                                           HidlInstrumentor::SERVER_API_EXIT, kGetAppFlag, &result,
                                           &fd);
                        // The handle's descriptors are not duplicated: the reply must leave while
                        // the implementation still holds them, that is, now.
                        if (status == OK && answering.send) answering.send(*reply);
                    });
    // Checked before the missing callback, so an implementation that failed is reported by its own
    // error.
    ret.assertOk();
    if (!answering.called) {
        LOG_ALWAYS_FATAL("GetAppFlag: _hidl_cb not called, but must be called once.");
    }
    // OK also when no send callback was given: the filled reply is then left to the caller.
    return answering.status;
}

Return<void> BnHwZorva::ping() {
    return Void();
}

Return<void> BnHwZorva::getDebugInfo(getDebugInfo_cb _hidl_cb) {
    DebugInfo info;
    info.pid = ::android::hardware::details::getPidIfSharable();
    // The stub's address is told only where debugging is allowed; elsewhere the pointer is 0.
    info.ptr = ::android::hardware::details::debuggable() ? reinterpret_cast<uint64_t>(this) : 0;
    info.arch = DebugInfo::Architecture::IS_64BIT;
    _hidl_cb(info);
    return Void();
}

}  // namespace android::hardware::zorva::V1_0
