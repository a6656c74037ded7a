// SPDX-License-Identifier: Apache-2.0
#include <android/hardware/zorva/1.0/BpHwZorva.h>

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>

#include "CallPoints.h"
#include "WireFormat.h"

namespace android::hardware::zorva::V1_0 {

using ::android::hardware::IBinder;
using ::android::hardware::IInterface;
using ::android::hardware::Parcel;
using ::android::hardware::ProcessState;
using ::android::hidl::base::V1_0::BpHwBase;
using details::CallPoint;
using details::HidlInstrumentor;

namespace {

// Client side of IZorva. SetAppFlag and GetAppFlag become binder transactions, while the base
// interface's methods go to BpHwBase. The two transactions run the same course: trace begin, entry
// batch, a request opened by the interface token, transact, then the reply's status and results,
// with the trace end last. Transport errors and errors the service reports both come back in the
// returned Status, and a call that fails before its results are read sends no exit batch. Links to
// the service's death are kept in mDeathRecipients, which linkToDeath fills and unlinkToDeath
// searches under mDeathRecipientsLock.
constexpr CallPoint kSetAppFlag =
        details::ownMethod("HIDL::IZorva::SetAppFlag::client", "SetAppFlag");
constexpr CallPoint kGetAppFlag =
        details::ownMethod("HIDL::IZorva::GetAppFlag::client", "GetAppFlag");

}  // namespace

BpHwZorva::BpHwZorva(const sp<IBinder>& _hidl_impl)
    : BpInterface<IZorva>(_hidl_impl),
      HidlInstrumentor(details::kPackageVersioned, details::kInterface) {}

BpHwZorva::~BpHwZorva() {
    while (!mDeathRecipients.empty()) mDeathRecipients.pop_back();
}

Return<void> BpHwZorva::_hidl_SetAppFlag(IInterface* _hidl_this,
                                         HidlInstrumentor* _hidl_this_instrumentor,
                                         const hidl_string& name, const hidl_handle& fd) {
    // One reading governs both batches, so a call never reports an exit without its entry.
    const bool instrumented = _hidl_this_instrumentor->isInstrumentationEnabled();
    const auto& callbacks = _hidl_this_instrumentor->getInstrumentationCallbacks();
    details::traceBegin(kSetAppFlag.label);
    details::sendBatch(instrumented, callbacks, HidlInstrumentor::CLIENT_API_ENTRY, kSetAppFlag,
                       &name, &fd);

    Status status;
    {
        Parcel request;
        Parcel reply;
        // Each step runs only while err is still OK, so the first failure skips the rest, transact
        // included, and is turned into status below. The token, the name and the handle have to go
        // in the order in which the service reads them.
        status_t err = request.writeInterfaceToken(IZorva::descriptor);
        if (err == OK) err = details::writeName(&request, name);
        // The parcel refers to the caller's descriptors without duplicating them, so they have to
        // stay open until transact returns. The call waits for its reply, and fd outlives it.
        if (err == OK) err = request.writeNativeHandleNoDup(fd.getNativeHandle());
        if (err == OK) {
            err = IInterface::asBinder(_hidl_this)
                          ->transact(details::kSetAppFlagCode, request, &reply, 0 /* flags */,
                                     nullptr);
        }
        // An error the service reported is read with err OK and stays in status as it came; only a
        // reply that cannot be read sets err.
        if (err == OK) err = readFromParcel(&status, reply);
        if (err != OK) {
            status.setFromStatusT(err);
        } else if (status.isOk()) {
            details::sendBatch(instrumented, callbacks, HidlInstrumentor::CLIENT_API_EXIT,
                               kSetAppFlag);
        }
    }
    // Nothing above returns early, so a failed call gets here too.
    details::traceEnd();
    return Return<void>(status);
}

// The results reach the caller through _hidl_cb alone, before this method returns. When the call
// fails before they are read, _hidl_cb is not run and the returned Status is the only answer.
Return<void> BpHwZorva::_hidl_GetAppFlag(IInterface* _hidl_this,
                                         HidlInstrumentor* _hidl_this_instrumentor,
                                         const hidl_string& name, GetAppFlag_cb _hidl_cb) {
    const bool instrumented = _hidl_this_instrumentor->isInstrumentationEnabled();
    const auto& callbacks = _hidl_this_instrumentor->getInstrumentationCallbacks();
    details::traceBegin(kGetAppFlag.label);
    details::sendBatch(instrumented, callbacks, HidlInstrumentor::CLIENT_API_ENTRY, kGetAppFlag,
                       &name);

    Status status;
    {
        Parcel request;
        Parcel reply;
        status_t err = request.writeInterfaceToken(IZorva::descriptor);
        if (err == OK) err = details::writeName(&request, name);
        if (err == OK) {
            // What the reply callback needs, behind one reference: so captured, the callback
            // fits in std::function without a heap allocation.
            struct ReplyReading {
                Status& status;
                GetAppFlag_cb& cb;
                bool instrumented;
                const details::Callbacks& callbacks;
                // The reply callback returns nothing, so a parcel error gets out of it through
                // this field. It starts as OK and stays so if the callback never runs.
                status_t err;
            } reading{status, _hidl_cb, instrumented, callbacks, OK};
            // The reply is read, and the caller's callback run, while the reply parcel (which
            // owns the handle's descriptors) is alive.
            err = IInterface::asBinder(_hidl_this)
                          ->transact(details::kGetAppFlagCode, request, &reply, 0 /* flags */,
                                     [&reading](Parcel& received) {
                                         status_t& replyErr = reading.err;
                                         replyErr = readFromParcel(&reading.status, received);
                                         // Results follow only a good status: an error from the
                                         // service ends here with replyErr OK and the error kept
                                         // in status.
                                         if (replyErr != OK || !reading.status.isOk()) return;
                                         int32_t result = 0;
                                         replyErr = received.readInt32(&result);
                                         if (replyErr != OK) return;
                                         const native_handle_t* native = nullptr;
                                         // The descriptors stay with the parcel and borrowed
                                         // merely points at them, so a caller that wants the
                                         // handle after its callback has to clone it. A reply may
                                         // also carry no handle; native is then null and the
                                         // caller gets an empty hidl_handle.
                                         replyErr = received.readNullableNativeHandleNoDup(&native);
                                         if (replyErr != OK) return;
                                         hidl_handle borrowed;
                                         borrowed = native;
                                         reading.cb(result, borrowed);
                                         // Sent once the caller's callback has returned. The batch
                                         // gets pointers to this lambda's locals, which are valid
                                         // only while it runs.
                                         details::sendBatch(reading.instrumented, reading.callbacks,
                                                            HidlInstrumentor::CLIENT_API_EXIT,
                                                            kGetAppFlag, &result, &borrowed);
                                     });
            // A failed transact keeps its own error; the reading counts only when the transaction
            // went through.
            if (err == OK) err = reading.err;
        }
        // With err OK status is left alone, since it may hold the service's own error, which
        // setting it from OK would erase.
        if (err != OK) status.setFromStatusT(err);
    }
    details::traceEnd();
    return Return<void>(status);
}

// The object is passed twice: as the interface whose binder carries the call and as the
// instrumentor that observes it. The other forwarders to BpHwBase below do the same.
Return<void> BpHwZorva::interfaceChain(interfaceChain_cb _hidl_cb) {
    return BpHwBase::_hidl_interfaceChain(this, this, _hidl_cb);
}

Return<void> BpHwZorva::debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) {
    return BpHwBase::_hidl_debug(this, this, fd, options);
}

Return<void> BpHwZorva::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    return BpHwBase::_hidl_interfaceDescriptor(this, this, _hidl_cb);
}

Return<void> BpHwZorva::getHashChain(getHashChain_cb _hidl_cb) {
    return BpHwBase::_hidl_getHashChain(this, this, _hidl_cb);
}

Return<void> BpHwZorva::setHALInstrumentation() {
    return BpHwBase::_hidl_setHALInstrumentation(this, this);
}

Return<void> BpHwZorva::ping() {
    return BpHwBase::_hidl_ping(this, this);
}

Return<void> BpHwZorva::getDebugInfo(getDebugInfo_cb _hidl_cb) {
    return BpHwBase::_hidl_getDebugInfo(this, this, _hidl_cb);
}

Return<void> BpHwZorva::notifySyspropsChanged() {
    return BpHwBase::_hidl_notifySyspropsChanged(this, this);
}

Return<bool> BpHwZorva::linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie) {
    // Death notices arrive on the binder thread pool: make sure there is one.
    ProcessState::self()->startThreadPool();
    sp<hidl_binder_death_recipient> binderRecipient =
            new hidl_binder_death_recipient(recipient, cookie, sp<IBase>(this));
    std::unique_lock<std::mutex> lock(mDeathRecipientsLock);
    // The binder is given the wrapper, not the recipient, and holds it only weakly. The list keeps
    // it alive and lets unlinkToDeath find it again.
    mDeathRecipients.push_back(binderRecipient);
    return remote()->linkToDeath(binderRecipient, nullptr, 0) == OK;
}

Return<bool> BpHwZorva::unlinkToDeath(const sp<hidl_death_recipient>& recipient) {
    std::unique_lock<std::mutex> lock(mDeathRecipientsLock);
    // Searched from the newest link back, so a recipient linked twice loses its later link first
    // and needs a second call for the other.
    for (auto it = mDeathRecipients.rbegin(); it != mDeathRecipients.rend(); ++it) {
        if ((*it)->getRecipient().unsafe_get() != recipient.get()) continue;
        const status_t err = remote()->unlinkToDeath(*it, nullptr, 0, nullptr);
        // A reverse iterator's base() is one past the element it refers to, hence the step. With
        // three links and a match on the last, it.base() is end() and std::next(it).base() is
        // index 2, the match itself. The entry goes even when the binder reports an error.
        mDeathRecipients.erase(std::next(it).base());
        return err == OK;
    }
    return false;
}

// Drops the wrappers when the last strong reference goes. The inner block ends the lock before the
// base class takes over.
void BpHwZorva::onLastStrongRef(const void* id) {
    {
        std::unique_lock<std::mutex> lock(mDeathRecipientsLock);
        while (!mDeathRecipients.empty()) mDeathRecipients.pop_back();
    }
    BpHwRefBase::onLastStrongRef(id);
}

Return<void> BpHwZorva::SetAppFlag(const hidl_string& name, const hidl_handle& fd) {
    return _hidl_SetAppFlag(this, this, name, fd);
}

Return<void> BpHwZorva::GetAppFlag(const hidl_string& name, GetAppFlag_cb _hidl_cb) {
    GetAppFlag_cb copy = _hidl_cb;
    return _hidl_GetAppFlag(this, this, name, copy);
}

}  // namespace android::hardware::zorva::V1_0
