// SPDX-License-Identifier: Apache-2.0
#include <android/hidl/base/1.0/IHwBase.h>
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hwbinder/Binder.h>

#include "Seeds.h"
#include "manager/ManagerWire.h"
#include "support/ParcelValues.h"

using namespace android;
using namespace android::hardware;
using namespace android::hardware::details;
using namespace android::hidl::base::V1_0;
using namespace android::hidl::manager::V1_0;

namespace zorva_fuzz {

namespace {

// Marshals real requests for the two stub targets and writes them as seeds of two transactions
// each, so that the fuzzer starts from input with its token and arguments in place. In the store
// pairs the second call fetches the key that the first one stored. stubSeeds runs both families;
// only the first needs the caller's descriptor.
constexpr uint32_t kStore = 1;
constexpr uint32_t kFetch = 2;

void zorvaSeeds(int fd) {
    // One descriptor and one int: data holds the descriptors first, then the ints. The descriptor
    // is borrowed from the caller.
    native_handle_t* handle = native_handle_create(1, 1);
    handle->data[0] = fd;
    handle->data[1] = 42;
    native_handle_t* empty = native_handle_create(0, 0);
    Parcel store, storeNull, storeEmpty, fetch, chain, debug;
    store.writeInterfaceToken(kZorva);
    writeString(&store, "camera.flag");
    store.writeNativeHandleNoDup(handle);
    // A null handle and an empty one are separate cases for whoever reads them, so each gets a
    // seed.
    storeNull.writeInterfaceToken(kZorva);
    writeString(&storeNull, "camera.flag");
    storeNull.writeNativeHandleNoDup(nullptr);
    storeEmpty.writeInterfaceToken(kZorva);
    writeString(&storeEmpty, "camera.flag");
    storeEmpty.writeNativeHandleNoDup(empty);
    fetch.writeInterfaceToken(kZorva);
    writeString(&fetch, "camera.flag");
    // Chain and debug are calls of the base interface, so their token is IBase's and not kZorva.
    chain.writeInterfaceToken(IBase::descriptor);
    debug.writeInterfaceToken(IBase::descriptor);
    writeHandle(&debug, hidl_handle(handle));
    writeStringVec(&debug, hidl_vec<hidl_string>{"--all"});
    writeTransactionPair("zorva_stub", "store-fetch", kStore, store, kFetch, fetch);
    writeTransactionPair("zorva_stub", "store-null-fetch", kStore, storeNull, kFetch, fetch);
    writeTransactionPair("zorva_stub", "store-empty-fetch", kStore, storeEmpty, kFetch, fetch);
    writeTransactionPair("zorva_stub", "chain-debug", HIDL_INTERFACE_CHAIN_TRANSACTION, chain,
                         HIDL_DEBUG_TRANSACTION, debug);
    // native_handle_delete frees the structure without closing fd, which stays the caller's.
    native_handle_delete(empty);
    native_handle_delete(handle);
}

void managerSeeds() {
    sp<IBinder> service = new BHwBinder();
    Parcel add, get, list, listen, dump;
    add.writeInterfaceToken(IServiceManager::descriptor);
    writeString(&add, "default");
    add.writeStrongBinder(service);
    get.writeInterfaceToken(IServiceManager::descriptor);
    // Interface first, then instance; the instance matches the name in add.
    writeStrings(&get, hidl_string(IBase::descriptor), hidl_string("default"));
    list.writeInterfaceToken(IServiceManager::descriptor);
    listen.writeInterfaceToken(IServiceManager::descriptor);
    writeStrings(&listen, hidl_string(IBase::descriptor), hidl_string(""));
    listen.writeStrongBinder(service);
    dump.writeInterfaceToken(IServiceManager::descriptor);
    writeTransactionPair("manager_stub", "add-get", SERVICE_MANAGER_ADD, add, SERVICE_MANAGER_GET,
                         get);
    // The writer takes its parcels as const, so the same add serves both pairs.
    writeTransactionPair("manager_stub", "add-list", SERVICE_MANAGER_ADD, add, SERVICE_MANAGER_LIST,
                         list);
    writeTransactionPair("manager_stub", "listen-dump", SERVICE_MANAGER_REGISTER_FOR_NOTIFICATIONS,
                         listen, SERVICE_MANAGER_DEBUG_DUMP, dump);
}

}  // namespace

void stubSeeds(int fd) {
    zorvaSeeds(fd);
    managerSeeds();
}

}  // namespace zorva_fuzz
