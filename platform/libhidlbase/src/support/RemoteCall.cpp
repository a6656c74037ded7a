// SPDX-License-Identifier: Apache-2.0
#include "support/RemoteCall.h"

#include <hidl/HidlBinderSupport.h>

namespace android::hardware::details {

// Carries one proxy call from writing its arguments to reading its results, with instrumentation
// callbacks run before and after. callRemote sends the work to transactAndRead, which returns
// local and transport failures as a status_t and puts the peer's own answer in remoteStatus;
// callRemote then folds the two into one Status.
void instrument(const HidlInstrumentor& instrumentor, HidlInstrumentor::InstrumentationEvent event,
                const MethodName& name) {
    if (!instrumentor.isInstrumentationEnabled()) return;
    std::vector<void*> args;
    for (const auto& callback : instrumentor.getInstrumentationCallbacks()) {
        callback(event, name.package, name.version, name.interface, name.method, &args);
    }
}

namespace {

status_t transactAndRead(IInterface* self, uint32_t code, const char* token, uint32_t flags,
                         const std::function<status_t(Parcel*)>& writeArgs,
                         const std::function<status_t(const Parcel&)>& readResults,
                         Status* remoteStatus) {
    sp<IBinder> binder = IInterface::asBinder(self);
    if (binder == nullptr) return DEAD_OBJECT;
    Parcel request;
    status_t err = request.writeInterfaceToken(token);
    if (err == OK && writeArgs) err = writeArgs(&request);
    if (err != OK) return err;
    Parcel reply;
    err = binder->transact(code, request, &reply, flags);
    // A oneway call ends here: no reply is parsed, and remoteStatus keeps its initial OK.
    if (err != OK || (flags & IBinder::FLAG_ONEWAY) != 0) return err;
    err = readFromParcel(remoteStatus, reply);
    // A failed Status from the peer leaves err at OK, so callRemote passes that Status on
    // unchanged and the results are not read.
    if (err != OK || !remoteStatus->isOk() || !readResults) return err;
    return readResults(reply);
}

}  // namespace

Status callRemote(IInterface* self, const HidlInstrumentor& instrumentor, const MethodName& name,
                  uint32_t code, const char* token, uint32_t flags,
                  const std::function<status_t(Parcel*)>& writeArgs,
                  const std::function<status_t(const Parcel&)>& readResults) {
    instrument(instrumentor, HidlInstrumentor::CLIENT_API_ENTRY, name);
    Status remoteStatus;
    status_t err = transactAndRead(self, code, token, flags, writeArgs, readResults, &remoteStatus);
    // Runs before err is looked at, so a failed call also gets its exit event.
    instrument(instrumentor, HidlInstrumentor::CLIENT_API_EXIT, name);
    if (err != OK) return Status::fromStatusT(err);
    return remoteStatus;
}

}  // namespace android::hardware::details
