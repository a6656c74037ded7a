// SPDX-License-Identifier: Apache-2.0
// A process of another user against the service manager and the zorva service:
//   reliability_peer as-nobody DIR ENDPOINT ID
// becomes nobody and tries, in turn, to reach a socket, look the service up, register one and
// call the service directly, speaking the protocol by hand (our own client library refuses a
// runtime directory of another user before it sends anything). Exit status: 0 when every
// attempt was refused, 3 when it could not become nobody, else the bits of the attempts that
// got through (see Attempt).
#include <android/hardware/zorva/1.0/IZorva.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "OtherUser.h"
#include "RawPeer.h"
#include "WireFormat.h"
#include "manager/ManagerWire.h"
#include "parcel/ParcelWire.h"
#include "support/ParcelValues.h"
#include "transport/framing/EndpointName.h"

using namespace android;
using namespace android::hardware;
using namespace android::hardware::details;
using android::hardware::zorva::V1_0::IZorva;
using android::hidl::manager::V1_0::IServiceManager;

namespace {

enum Attempt {
    kReachedSocket = 1,  // the runtime directory let it connect
    kLookedUp = 2,       // the manager answered a look-up
    kRegistered = 4,     // the manager answered a registration
    kServed = 8,         // the service answered a call
};

// Sends the request and answers whether anything but a hang-up came back.
bool answered(const char* dir, const std::string& endpoint, uint64_t id, uint32_t code,
              const Parcel& request, const std::vector<BinderRef>& binders = {}) {
    UniqueFd fd = zorva_test::rawConnect(dir, endpoint);
    if (!fd.ok()) return false;
    zorva_test::sendHello(fd.get());
    zorva_test::sendBody(fd.get(), zorva_test::body(Kind::kTransaction, id, code,
                                                    ParcelWire::bytes(request), binders));
    return !zorva_test::droppedByPeer(fd.get());
}

}  // namespace

int main(int argc, char** argv) {
    alarm(30);
    if (argc != 5 || strcmp(argv[1], "as-nobody") != 0) {
        fprintf(stderr, "usage: reliability_peer as-nobody DIR ENDPOINT ID\n");
        return 2;
    }
    const char* dir = argv[2];
    if (!testsupport::becomeNobody(true /* keepCapabilities */)) return 3;
    int through = 0;
    if (zorva_test::rawConnect(dir, kManagerEndpoint).ok()) through |= kReachedSocket;
    // Past the directory's permissions, so that only the servers' own checks stand in the way.
    if (!testsupport::overrideFileModes()) return 3;

    using namespace android::hidl::manager::V1_0;
    Parcel get;
    get.writeInterfaceToken(IServiceManager::descriptor);
    writeStrings(&get, hidl_string(IZorva::descriptor), hidl_string("default"));
    if (answered(dir, kManagerEndpoint, 0, SERVICE_MANAGER_GET, get)) through |= kLookedUp;

    Parcel add;
    add.writeInterfaceToken(IServiceManager::descriptor);
    writeString(&add, "default");
    add.writeStrongBinder(nullptr);  // the table entry below stands for it
    BinderRef impostor{"p" + std::to_string(getpid()) + "-0000000000000001", 1};
    if (answered(dir, kManagerEndpoint, 0, SERVICE_MANAGER_ADD, add, {impostor})) {
        through |= kRegistered;
    }

    Parcel fetch;
    fetch.writeInterfaceToken(IZorva::descriptor);
    android::hardware::zorva::V1_0::details::writeName(&fetch, "kept");
    if (answered(dir, argv[3], strtoull(argv[4], nullptr, 10),
                 android::hardware::zorva::V1_0::details::kGetAppFlagCode, fetch)) {
        through |= kServed;
    }
    return through;
}
