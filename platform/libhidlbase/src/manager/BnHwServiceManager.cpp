// SPDX-License-Identifier: Apache-2.0
#include <android/hidl/manager/1.0/BnHwServiceManager.h>

#include <android/hidl/manager/1.0/BnHwServiceNotification.h>
#include <android/hidl/manager/1.0/BpHwServiceNotification.h>

#include "manager/ManagerWire.h"
#include "support/ParcelValues.h"
#include "support/StubReply.h"

namespace android::hidl::manager::V1_0 {

using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::details::StubReply;
using ::android::hidl::base::V1_0::IBase;

namespace wire = ::android::hardware::details;

namespace {

// Receives service manager calls and passes them to a local IServiceManager. onTransact keeps the
// codes listed in isManagerCode and leaves the rest to BnHwBase. The serve helpers read the
// arguments in the order BpHwServiceManager writes them, stop at the first read error, and only
// then call the manager. Values returned directly are written with writeResultReply, while values
// handed to a callback travel through a StubReply. Binders in a request are turned into interface
// objects before the manager gets them.
bool isManagerCode(uint32_t code) {
    switch (code) {
        case SERVICE_MANAGER_GET:
        case SERVICE_MANAGER_ADD:
        case SERVICE_MANAGER_LIST:
        case SERVICE_MANAGER_LIST_BY_INTERFACE:
        case SERVICE_MANAGER_REGISTER_FOR_NOTIFICATIONS:
        case SERVICE_MANAGER_DEBUG_DUMP:
            return true;
        default:
            return false;
    }
}

// Gives writeInterfaceObject the shape of a writer that writeResultReply can take. An empty
// service is passed on as a null pointer, and the proxy reads the binder as nullable.
status_t writeService(Parcel* reply, const sp<IBase>& service) {
    return wire::writeInterfaceObject(reply, service.get());
}

// Wraps the member function so that it can be passed as a writer, like writeService.
status_t writeBool(Parcel* reply, bool value) {
    return reply->writeBool(value);
}

// Reads one string, or two if second is given: serveAdd passes only the name, serveGet both fqName
// and name. After a failure the pointers may still be null, so callers must check the result
// before dereferencing them.
status_t readStrings(const Parcel& request, const hidl_string** first,
                     const hidl_string** second = nullptr) {
    status_t err = wire::readString(request, first);
    if (err == OK && second != nullptr) err = wire::readString(request, second);
    return err;
}

status_t serveGet(IServiceManager* manager, const Parcel& request, Parcel* reply) {
    const hidl_string* fqName = nullptr;
    const hidl_string* name = nullptr;
    status_t err = readStrings(request, &fqName, &name);
    if (err != OK) return err;
    return wire::writeResultReply(manager->get(*fqName, *name), reply, writeService);
}

status_t serveAdd(IServiceManager* manager, const Parcel& request, Parcel* reply) {
    const hidl_string* name = nullptr;
    sp<IBinder> binder;
    status_t err = readStrings(request, &name);
    // The nullable read accepts a null binder without an error, so the manager's add must be ready
    // for whatever baseFromBinder makes of null.
    if (err == OK) err = request.readNullableStrongBinder(&binder);
    if (err != OK) return err;
    return wire::writeResultReply(manager->add(*name, baseFromBinder(binder)), reply, writeBool);
}

// Needs no request, since the call has no arguments. The names reach the reply by way of the
// callback that result supplies.
status_t serveList(IServiceManager* manager, Parcel* reply) {
    StubReply<hidl_vec<hidl_string>> result("list");
    return result.send(manager->list(result.callback()), reply, wire::writeStringVec);
}

status_t serveListByInterface(IServiceManager* manager, const Parcel& request, Parcel* reply) {
    const hidl_string* fqName = nullptr;
    status_t err = readStrings(request, &fqName);
    if (err != OK) return err;
    StubReply<hidl_vec<hidl_string>> result("listByInterface");
    return result.send(manager->listByInterface(*fqName, result.callback()), reply,
                       wire::writeStringVec);
}

// Expects fqName, name and then the listener's binder, as the proxy's registerForNotifications
// writes them.
status_t serveRegisterForNotifications(IServiceManager* manager, const Parcel& request,
                                       Parcel* reply) {
    const hidl_string* fqName = nullptr;
    const hidl_string* name = nullptr;
    sp<IBinder> binder;
    status_t err = readStrings(request, &fqName, &name);
    if (err == OK) err = request.readNullableStrongBinder(&binder);
    if (err != OK) return err;
    // Naming both the proxy and the stub type lets fromBinder deal with a listener in another
    // process as well as one whose stub lives here.
    sp<IServiceNotification> listener =
            ::android::hardware::fromBinder<IServiceNotification, BpHwServiceNotification,
                                            BnHwServiceNotification>(binder);
    return wire::writeResultReply(manager->registerForNotifications(*fqName, *name, listener),
                                  reply, writeBool);
}

status_t serveDebugDump(IServiceManager* manager, Parcel* reply) {
    StubReply<DebugInfoList> result("debugDump");
    return result.send(manager->debugDump(result.callback()), reply, writeDebugInfoList);
}

}  // namespace

// The implementation is kept under two types: BnHwBase uses it for the inherited IBase calls, and
// mManager for the manager's own. The base constructor has already stopped the process on null, so
// onTransact need not test mManager.
BnHwServiceManager::BnHwServiceManager(const sp<IServiceManager>& impl)
    : BnHwBase(impl, "android.hidl.manager@1.0", "IServiceManager"), mManager(impl) {}

status_t BnHwServiceManager::onTransact(uint32_t code, const Parcel& request, Parcel* reply,
                                        uint32_t flags, TransactCallback callback) {
    // This must come before the token check. BnHwBase expects IBase::descriptor in the request, so
    // checking for the manager's descriptor first would refuse a plain ping.
    if (!isManagerCode(code)) return BnHwBase::onTransact(code, request, reply, flags, callback);
    // All the manager's calls write a reply, so a one-way request makes no sense for them.
    if ((flags & FLAG_ONEWAY) != 0) return BAD_VALUE;
    if (!request.enforceInterface(IServiceManager::descriptor)) return BAD_TYPE;
    switch (code) {
        case SERVICE_MANAGER_GET:
            return serveGet(mManager.get(), request, reply);
        case SERVICE_MANAGER_ADD:
            return serveAdd(mManager.get(), request, reply);
        case SERVICE_MANAGER_LIST:
            return serveList(mManager.get(), reply);
        case SERVICE_MANAGER_LIST_BY_INTERFACE:
            return serveListByInterface(mManager.get(), request, reply);
        case SERVICE_MANAGER_REGISTER_FOR_NOTIFICATIONS:
            return serveRegisterForNotifications(mManager.get(), request, reply);
        // Only SERVICE_MANAGER_DEBUG_DUMP is left at this point. A code added to isManagerCode
        // without a case here would be answered as a debugDump.
        default:
            return serveDebugDump(mManager.get(), reply);
    }
}

}  // namespace android::hidl::manager::V1_0
