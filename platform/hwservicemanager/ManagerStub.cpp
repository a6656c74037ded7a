// SPDX-License-Identifier: Apache-2.0
#include "ManagerStub.h"

#include <string>

#include <android/hidl/manager/1.0/IHwServiceManager.h>
#include <hidl/HidlBinderSupport.h>
#include <hwbinder/IPCThreadState.h>

#include "Limits.h"

namespace android::hidl::manager::implementation {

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

}  // namespace

ManagerStub::ManagerStub(const sp<IServiceManager>& manager, size_t threads)
    : BnHwServiceManager(manager), mPool(threads) {}

status_t ManagerStub::onTransact(uint32_t code, const Parcel& request, Parcel* reply,
                                 uint32_t flags, TransactCallback callback) {
    // Per thread; every serving thread passes here before it calls anyone.
    IPCThreadState::self()->setCallTimeout(kCallDeadlineMs);
    if (!callsOut(code))
        return BnHwServiceManager::onTransact(code, request, reply, flags, callback);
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
