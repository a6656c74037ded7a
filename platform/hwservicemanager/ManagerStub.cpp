// SPDX-License-Identifier: Apache-2.0
#include "ManagerStub.h"

#include <string>

#include <android/hidl/manager/1.0/IHwServiceManager.h>
#include <hidl/HidlBinderSupport.h>
#include <hwbinder/IPCThreadState.h>

#include "Limits.h"
#include "Names.h"

namespace android::hidl::manager::implementation {

using ::android::hardware::hidl_string;
using ::android::hardware::IPCThreadState;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using namespace ::android::hidl::manager::V1_0;

namespace {

// Look-ups answer a service, which the transport acquires from its process on the way out;
// registrations ask the registrant its chain and notify listeners; a new listener hears of what
// is registered.
bool callsOut(uint32_t code) {
    return code == SERVICE_MANAGER_GET || code == SERVICE_MANAGER_ADD ||
           code == SERVICE_MANAGER_REGISTER_FOR_NOTIFICATIONS;
}

// The next argument, a string, as the stub reads it.
bool readName(const Parcel& request, std::string* name) {
    size_t handle;
    const void* record;
    if (request.readBuffer(sizeof(hidl_string), &handle, &record) != OK) return false;
    const auto* string = static_cast<const hidl_string*>(record);
    if (readEmbeddedFromParcel(*string, request, handle, 0) != OK) return false;
    *name = *string;
    return true;
}

// Whether a registration or a listener is refused for its names alone. Those come before the
// binder, which is read only once they pass: a binder that is read is taken over from the
// process that hosts it (and given back when the request is done with it), and a request
// refused for a bad argument must leave no trace there. A request that cannot be read this far
// is left to the stub, which says why.
bool refusedForItsNames(uint32_t code, const Parcel& request) {
    if (code != SERVICE_MANAGER_ADD && code != SERVICE_MANAGER_REGISTER_FOR_NOTIFICATIONS) {
        return false;
    }
    const size_t start = request.dataPosition();
    std::string first, second;
    const bool read = request.enforceInterface(IServiceManager::descriptor) &&
                      readName(request, &first) &&
                      (code == SERVICE_MANAGER_ADD || readName(request, &second));
    request.setDataPosition(start);
    if (!read) return false;
    if (code == SERVICE_MANAGER_ADD) return !isValidName(first);
    return !isValidListenedName(first, second);
}

}  // namespace

ManagerStub::ManagerStub(const sp<IServiceManager>& manager, size_t threads)
    : BnHwServiceManager(manager), mPool(threads) {}

status_t ManagerStub::onTransact(uint32_t code, const Parcel& request, Parcel* reply,
                                 uint32_t flags, TransactCallback callback) {
    // Per thread; every serving thread passes here before it calls anyone.
    IPCThreadState::self()->setCallTimeout(kCallDeadlineMs);
    if (!callsOut(code))
        return BnHwServiceManager::onTransact(code, request, reply, flags, callback);
    if (refusedForItsNames(code, request)) {
        status_t err = writeToParcel(Status::ok(), reply);
        if (err == OK) err = reply->writeBool(false);
        if (err == OK && callback) callback(*reply);
        return err;
    }
    const pid_t caller = IPCThreadState::self()->getCallingPid();
    if (!mPool.enter(caller)) {
        std::string why = "too many requests wait on other processes (pid " +
                          std::to_string(caller) + "; " +
                          std::to_string(kMaxCallingRequestsPerProcess) + " a process, " +
                          std::to_string(kMaxCallingRequests) + " in all)";
        return writeToParcel(Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, why.c_str()),
                             reply);
    }
    status_t err = BnHwServiceManager::onTransact(code, request, reply, flags, callback);
    // Sent while the request still counts: the acquire of the service it names is a call too.
    if (err == OK && callback) callback(*reply);
    // The manager calls a peer rarely, and peers come and go: it keeps no connection to them.
    IPCThreadState::self()->closeOutgoingConnections();
    mPool.leave(caller);
    return err;
}

}  // namespace android::hidl::manager::implementation
