// SPDX-License-Identifier: Apache-2.0
#include <android/hidl/manager/1.0/BpHwServiceManager.h>

#include "manager/ManagerWire.h"
#include "support/ParcelValues.h"
#include "support/RemoteCall.h"
#include "support/Reregistration.h"

namespace android::hidl::manager::V1_0 {

using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::IBase;

namespace wire = ::android::hardware::details;

namespace {

// Sends service manager calls to a manager behind a binder. Each method gives callRemote a writer
// for its arguments, or null if it has none, and a reader for the reply. Results go to the
// caller's callback from inside the reader, or into a local variable that is returned once the
// status has been checked. Registrations that the manager accepts are also remembered, together
// with nextManager, so that they can be made again with a later manager.
template <typename Callback>
status_t readNames(const Parcel& reply, const Callback& callback) {
    const hidl_vec<hidl_string>* names = nullptr;
    status_t err = wire::readStringVec(reply, &names);
    if (err == OK) callback(*names);
    return err;
}

// A null binder counts as a successful read, so out may become whatever baseFromBinder makes of
// null. On an error out is left as it was.
status_t readBinderAsBase(const Parcel& reply, sp<IBase>* out) {
    sp<IBinder> binder;
    status_t err = reply.readNullableStrongBinder(&binder);
    if (err == OK) *out = baseFromBinder(binder);
    return err;
}

// Fills in the parts of the name that all calls here share, so that a method supplies only its
// own.
wire::MethodName method(const char* name) {
    return {"android.hidl.manager", "1.0", "IServiceManager", name};
}

// The manager that comes after this one's death, for the registrations made again.
sp<IServiceManager> nextManager(const sp<IBinder>& binder) {
    return new BpHwServiceManager(binder);
}

}  // namespace

BpHwServiceManager::BpHwServiceManager(const sp<IBinder>& _hidl_impl)
    : BpHwBaseMethods<IServiceManager>(_hidl_impl, "android.hidl.manager@1.0", "IServiceManager") {}

// Tells two outcomes apart: a call that failed returns its status, while a manager that answered
// with no service gives an ok result.
Return<sp<IBase>> BpHwServiceManager::get(const hidl_string& fqName, const hidl_string& name) {
    sp<IBase> service;
    ::android::hardware::Status status = wire::callRemote(
            this, *this, method("get"), SERVICE_MANAGER_GET, descriptor, 0,
            [&](Parcel* request) { return wire::writeStrings(request, fqName, name); },
            [&](const Parcel& reply) { return readBinderAsBase(reply, &service); });
    if (!status.isOk()) return status;
    return service;
}

Return<bool> BpHwServiceManager::add(const hidl_string& name, const sp<IBase>& service) {
    bool added = false;
    ::android::hardware::Status status = wire::callRemote(
            this, *this, method("add"), SERVICE_MANAGER_ADD, descriptor, 0,
            [&](Parcel* request) {
                status_t err = wire::writeStrings(request, name);
                // The name goes before the service because serveAdd reads them in that order. If
                // the name could not be written, the service is left out.
                return err == OK ? wire::writeInterfaceObject(request, service.get()) : err;
            },
            [&](const Parcel& reply) { return reply.readBool(&added); });
    // added is still false after a failed call, so without this check the failure would look like
    // a refusal by the manager.
    if (!status.isOk()) return status;
    // Only an accepted service is remembered; one that the manager refused must not be offered to
    // the next one. remote() ties the entry to the manager that accepted it.
    if (added) wire::rememberService(remote(), nextManager, name, service);
    return added;
}

// The callback runs inside the reader, before this method returns, and not at all if the names
// cannot be read.
Return<void> BpHwServiceManager::list(list_cb _hidl_cb) {
    return wire::callRemote(this, *this, method("list"), SERVICE_MANAGER_LIST, descriptor, 0,
                            nullptr,
                            [&](const Parcel& reply) { return readNames(reply, _hidl_cb); });
}

Return<void> BpHwServiceManager::listByInterface(const hidl_string& fqName,
                                                 listByInterface_cb _hidl_cb) {
    return wire::callRemote(
            this, *this, method("listByInterface"), SERVICE_MANAGER_LIST_BY_INTERFACE, descriptor,
            0, [&](Parcel* request) { return wire::writeStrings(request, fqName); },
            [&](const Parcel& reply) { return readNames(reply, _hidl_cb); });
}

// Follows the same course as add: write the names and then the object, check the status, and
// remember the listener only if the manager said yes.
Return<bool> BpHwServiceManager::registerForNotifications(
        const hidl_string& fqName, const hidl_string& name,
        const sp<IServiceNotification>& callback) {
    bool registered = false;
    ::android::hardware::Status status = wire::callRemote(
            this, *this, method("registerForNotifications"),
            SERVICE_MANAGER_REGISTER_FOR_NOTIFICATIONS, descriptor, 0,
            [&](Parcel* request) {
                status_t err = wire::writeStrings(request, fqName, name);
                return err == OK ? wire::writeInterfaceObject(request, callback.get()) : err;
            },
            [&](const Parcel& reply) { return reply.readBool(&registered); });
    if (!status.isOk()) return status;
    // Both names are kept with the listener, since registering it again takes the same three
    // arguments.
    if (registered) wire::rememberListener(remote(), nextManager, fqName, name, callback);
    return registered;
}

Return<void> BpHwServiceManager::debugDump(debugDump_cb _hidl_cb) {
    return wire::callRemote(this, *this, method("debugDump"), SERVICE_MANAGER_DEBUG_DUMP,
                            descriptor, 0, nullptr, [&](const Parcel& reply) {
                                // Set by a successful read only, so the callback must stay behind
                                // the check of err.
                                const DebugInfoList* info = nullptr;
                                status_t err = readDebugInfoList(reply, &info);
                                if (err == OK) _hidl_cb(*info);
                                return err;
                            });
}

}  // namespace android::hidl::manager::V1_0
