// SPDX-License-Identifier: Apache-2.0
#define LOG_TAG "HidlServiceManagement"

#include <hidl/ServiceManagement.h>

#include <dlfcn.h>
#include <stdio.h>

#include <android/hidl/manager/1.0/BnHwServiceManager.h>
#include <android/hidl/manager/1.0/BpHwServiceManager.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportUtils.h>
#include <hidl/Static.h>
#include <hwbinder/ProcessState.h>
#include <log/log.h>

#include "support/FqName.h"
#include "support/RegistrationWaiter.h"

namespace android::hardware {

using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::BnHwServiceManager;
using ::android::hidl::manager::V1_0::BpHwServiceManager;
using ::android::hidl::manager::V1_0::IServiceManager;

// Registers services with the service manager and finds them, either through the manager or as a
// same-process library. registerAsServiceInternal makes one attempt and turns each failure into a
// status_t. getRawServiceInternal loads a library when getStub is set; otherwise it asks the
// manager, and with retry it alternates lookups and waits until the service appears.
// wrapPassthrough puts a local object behind the wrapper registered for its descriptor.
sp<IServiceManager> defaultServiceManager() {
    return fromBinder<IServiceManager, BpHwServiceManager, BnHwServiceManager>(
            ProcessState::self()->getContextObject(nullptr));
}

namespace details {

status_t registerAsServiceInternal(const sp<IBase>& service, const std::string& name) {
    if (service == nullptr) return UNEXPECTED_NULL;
    sp<IServiceManager> manager = defaultServiceManager();
    if (manager == nullptr) {
        ALOGE("cannot register %s: no service manager runs", name.c_str());
        return NO_INIT;
    }
    Return<bool> added = manager->add(name, service);
    if (!added.isOk()) {
        ALOGE("cannot register %s: %s", name.c_str(), added.description().c_str());
        // The call can fail with an exception that carries no transaction error; UNKNOWN_ERROR
        // keeps that failure from being returned as OK.
        status_t err = added.getStatus().transactionError();
        return err != OK ? err : UNKNOWN_ERROR;
    }
    if (!static_cast<bool>(added)) {
        ALOGE("cannot register %s: the service manager refused", name.c_str());
        return UNKNOWN_ERROR;
    }
    return OK;
}

namespace {

// A same-process implementation from "<package>@<version>-impl.so", found on the library
// search path. Only well-formed names get here, so the file name cannot leave that path.
sp<IBase> getPassthroughService(const std::string& descriptor, const std::string& instance) {
    FqName fqName;
    if (!parseFqName(descriptor, &fqName)) return nullptr;
    std::string library = fqName.package + "@" + fqName.version + "-impl.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    using Fetch = IBase* (*)(const char* name);
    auto fetch = reinterpret_cast<Fetch>(dlsym(handle, ("HIDL_FETCH_" + fqName.name).c_str()));
    if (fetch == nullptr) {
        dlclose(handle);
        return nullptr;
    }
    // Kept loaded: the object's code lives in it.
    return fetch(instance.c_str());
}

sp<IBase> lookUp(const sp<IServiceManager>& manager, const std::string& descriptor,
                 const std::string& instance) {
    Return<sp<IBase>> service = manager->get(descriptor, instance);
    // A failed call looks like an unregistered name, so a manager that dies during the lookup just
    // leads to another turn of a retrying caller.
    return service.isOk() ? static_cast<sp<IBase>>(service) : nullptr;
}

}  // namespace

sp<IBase> getRawServiceInternal(const std::string& descriptor, const std::string& instance,
                                bool retry, bool getStub) {
    if (getStub) return getPassthroughService(descriptor, instance);
    RegistrationWaiter waiter(descriptor, instance);
    for (;;) {
        // Must be read before the lookup. If seen is 3 and the service registers just after the
        // lookup missed it, the count becomes 4 and wait returns for it; read later, seen would be
        // 4 and that registration would be slept through.
        uint64_t seen = waiter.notifications();
        // Fetched anew on each turn, so a manager that started or was replaced during the wait is
        // used.
        sp<IServiceManager> manager = defaultServiceManager();
        if (manager != nullptr) {
            sp<IBase> service = lookUp(manager, descriptor, instance);
            if (service != nullptr || !retry) return service;
        } else if (!retry) {
            return nullptr;
        }
        waiter.wait(manager, seen);
    }
}

sp<IBase> wrapPassthrough(sp<IBase> iface) {
    if (iface == nullptr || iface->isRemote()) return iface;
    std::string descriptor = getDescriptor(iface.get());
    if (descriptor.empty()) return nullptr;
    // Without a registered constructor the answer is null, not the bare object, so a local object
    // is never returned unwrapped.
    auto construct = getBsConstructorMap().get(descriptor, nullptr);
    if (!construct) return nullptr;
    return construct(static_cast<void*>(iface.get()));
}

}  // namespace details
}  // namespace android::hardware
