// SPDX-License-Identifier: Apache-2.0
// Processes that each try to take the service manager or the zorva service away from the others
// (each a row of OneProcessTest), and the victim that must still be served:
//   quota_peer lookups N stay|exit  looks IZorva/default up N times by hand and never takes the
//                                   references; prints "answered A refused R", then waits or exits
//   quota_peer connect ENDPOINT N   opens N connections there, each with a hello; prints
//                                   "kept K" (those not hung up on), then waits
//   quota_peer leave N NAME         opens N connections to the manager, each with a hello, stores
//                                   them in the zorva service under NAME and exits
//   quota_peer lure N valid|invalid hosts an endpoint that accepts and never reads, and asks the
//                                   manager for N listeners (names valid or not) whose callbacks
//                                   live there; prints "asked N, reached R", then "link ended"
//                                   once the manager's connection to it is gone
//   quota_peer host INSTANCE        registers an object as INSTANCE of the test interface; prints
//                                   "registered" and serves
//   quota_peer squat INSTANCE N     registers the object of INSTANCE under N instances of its own
//                                   until refused; prints "held K" and exits
//   quota_peer squat-manager N      registers the manager's own object under N instances until
//                                   refused; prints "held K" and exits
//   quota_peer victim               fetches "kept" from the zorva service: 0 when answered whole
// The runtime directory is HWBINDER_DIR's.
#include <android/hardware/zorva/1.0/IZorva.h>
#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/manager/1.0/IHwServiceManager.h>
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hidl/Static.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/RuntimeDirectory.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RawPeer.h"
#include "TestThing.h"
#include "parcel/ParcelWire.h"
#include "support/ParcelValues.h"
#include "transport/framing/EndpointName.h"
#include "transport/framing/RuntimeDir.h"

using namespace android;
using namespace android::hardware;
using namespace android::hardware::details;
using android::hardware::zorva::V1_0::IZorva;
using android::hidl::base::V1_0::IBase;
using android::hidl::manager::V1_0::IServiceManager;
using zorva_test::body;
using zorva_test::rawConnect;
using zorva_test::sendBody;
using zorva_test::sendHello;

namespace {

std::string runtimeDir() {
    std::string dir;
    return getRuntimeDirectory(&dir) == OK ? dir : "";
}

// Whether the peer hung up on fd (without reading what it sent).
bool hungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// N connections with a hello each; those the server hung up on at once are left out.
std::vector<UniqueFd> connectMany(const std::string& endpoint, int count) {
    std::vector<UniqueFd> kept;
    for (int i = 0; i < count; ++i) {
        UniqueFd fd = rawConnect(runtimeDir(), endpoint);
        if (!fd.ok()) continue;
        sendHello(fd.get());
        kept.push_back(std::move(fd));
    }
    usleep(300 * 1000);  // time for a server to refuse what it refuses
    std::vector<UniqueFd> alive;
    for (UniqueFd& fd : kept) {
        if (!hungUp(fd.get())) alive.push_back(std::move(fd));
    }
    return alive;
}

int lookups(int count, bool stay) {
    UniqueFd fd = rawConnect(runtimeDir(), kManagerEndpoint);
    if (!fd.ok()) return 2;
    sendHello(fd.get());
    Parcel get;
    get.writeInterfaceToken(IServiceManager::descriptor);
    writeStrings(&get, hidl_string(IZorva::descriptor), hidl_string("default"));
    const std::vector<uint8_t> request =
            body(Kind::kTransaction, 0, android::hidl::manager::V1_0::SERVICE_MANAGER_GET,
                 ParcelWire::bytes(get));
    int answered = 0, refused = 0;
    for (int i = 0; i < count; ++i) {
        sendBody(fd.get(), request);
        // The reference in the reply is never read, so never taken over.
        (zorva_test::replyStatus(fd.get()) == OK ? answered : refused)++;
    }
    printf("answered %d refused %d\n", answered, refused);
    if (stay) pause();
    return 0;
}

int keepConnections(const std::string& endpoint, int count) {
    std::vector<UniqueFd> kept = connectMany(endpoint, count);
    printf("kept %zu\n", kept.size());
    pause();
    return 0;
}

int leave(int count, const std::string& name) {
    sp<IZorva> zorva = IZorva::tryGetService("default");
    if (zorva == nullptr) return 2;
    std::vector<UniqueFd> kept = connectMany(kManagerEndpoint, count);
    native_handle_t* handle = native_handle_create(static_cast<int>(kept.size()), 0);
    for (size_t i = 0; i < kept.size(); ++i) handle->data[i] = kept[i].get();
    const bool stored = zorva->SetAppFlag(name, hidl_handle(handle)).isOk();
    native_handle_delete(handle);
    printf("stored %zu\n", stored ? kept.size() : 0);
    return stored ? 0 : 1;
}

// An endpoint of ours that accepts every connection and reads none.
class Lure {
public:
    Lure() : mName("p" + std::to_string(getpid()) + "-lure") {
        sockaddr_un address;
        std::string path;
        mListener = UniqueFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        if (endpointAddress(runtimeDir(), mName, &address, &path) != OK ||
            bind(mListener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            chmod(path.c_str(), 0600) != 0 || listen(mListener.get(), 16) != 0) {
            mListener.reset();
            return;
        }
        std::thread([this] {
            for (;;) {
                UniqueFd accepted(accept(mListener.get(), nullptr, nullptr));
                if (!accepted.ok()) return;
                std::lock_guard<std::mutex> lock(mLock);
                mAccepted.push_back(std::move(accepted));
            }
        }).detach();
    }
    bool ok() const { return mListener.ok(); }
    const std::string& name() const { return mName; }
    size_t reached() {
        std::lock_guard<std::mutex> lock(mLock);
        return mAccepted.size();
    }
    // Whether every connection made to it has been hung up on.
    bool allEnded() {
        std::lock_guard<std::mutex> lock(mLock);
        for (const UniqueFd& fd : mAccepted) {
            if (!hungUp(fd.get())) return false;
        }
        return !mAccepted.empty();
    }

private:
    std::string mName;
    UniqueFd mListener;
    std::mutex mLock;
    std::vector<UniqueFd> mAccepted;
};

int lure(int count, bool valid) {
    Lure endpoint;
    UniqueFd fd = rawConnect(runtimeDir(), kManagerEndpoint);
    if (!endpoint.ok() || !fd.ok()) return 2;
    sendHello(fd.get());
    // Stands for the callback: the binder table's entry says where it lives.
    sp<IBinder> placeholder = new BHwBinder();
    for (int i = 0; i < count; ++i) {
        Parcel listen;
        listen.writeInterfaceToken(IServiceManager::descriptor);
        writeStrings(&listen, hidl_string(valid ? "test.zorva.lure@1.0::ILure" : "not a name"),
                     hidl_string("i" + std::to_string(i)));
        listen.writeStrongBinder(placeholder);
        sendBody(fd.get(),
                 body(Kind::kTransaction, 0,
                      android::hidl::manager::V1_0::SERVICE_MANAGER_REGISTER_FOR_NOTIFICATIONS,
                      ParcelWire::bytes(listen), {{endpoint.name(), uint64_t(i) + 1}}));
        zorva_test::replyStatus(fd.get());
    }
    printf("asked %d, reached %zu\n", count, endpoint.reached());
    while (!endpoint.allEnded()) usleep(20 * 1000);
    puts("link ended");
    pause();
    return 0;
}

void setBnConstructor() {
    getBnConstructorMap().set(testsupport::kTestThingDescriptor, [](void* iface) -> sp<IBinder> {
        return new android::hidl::base::V1_0::BnHwBase(static_cast<IBase*>(iface));
    });
}

int host(const std::string& instance) {
    setBnConstructor();
    configureRpcThreadpool(1, true /* callerWillJoin */);
    sp<IBase> thing =
            new testsupport::TestThing({testsupport::kTestThingDescriptor, IBase::descriptor});
    if (registerAsServiceInternal(thing, instance) != OK) return 3;
    puts("registered");
    joinRpcThreadpool();
    return 1;
}

// With no instance, the object registered is the manager itself.
int squat(const std::string& instance, int count) {
    auto manager = defaultServiceManager();
    sp<IBase> thing = instance.empty() ? sp<IBase>(manager)
                                       : getRawServiceInternal(testsupport::kTestThingDescriptor,
                                                               instance, false, false);
    if (thing == nullptr || manager == nullptr) return 2;
    int held = 0;
    for (; held < count; ++held) {
        const std::string name = "s" + std::to_string(getpid()) + "-" + std::to_string(held);
        Return<bool> added = manager->add(name, thing);
        if (!added.isOk() || !static_cast<bool>(added)) break;
    }
    printf("held %d\n", held);
    return 0;
}

int victim() {
    // A service or manager that does not answer fails the call instead of holding us.
    IPCThreadState::self()->setCallTimeout(10000);
    sp<IZorva> zorva = IZorva::tryGetService("default");
    if (zorva == nullptr) {
        fputs("quota_peer: no service\n", stderr);
        return 1;
    }
    bool whole = false;
    Return<void> ret = zorva->GetAppFlag("kept", [&](int32_t found, const hidl_handle& handle) {
        whole = found == 1 && handle.getNativeHandle() != nullptr && handle->numFds == 1;
    });
    if (!ret.isOk() || !whole) {
        fprintf(stderr, "quota_peer: not answered: %s\n", ret.description().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    alarm(120);  // a hang fails instead of stalling the suite
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto is = [&](const char* mode, size_t count) {
        return args.size() == count && args[0] == mode;
    };
    if (is("lookups", 3)) return lookups(atoi(args[1].c_str()), args[2] == "stay");
    if (is("connect", 3)) return keepConnections(args[1], atoi(args[2].c_str()));
    if (is("leave", 3)) return leave(atoi(args[1].c_str()), args[2]);
    if (is("lure", 3)) return lure(atoi(args[1].c_str()), args[2] == "valid");
    if (is("host", 2)) return host(args[1]);
    if (is("squat", 3)) return squat(args[1], atoi(args[2].c_str()));
    if (is("squat-manager", 2)) return squat("", atoi(args[1].c_str()));
    if (is("victim", 1)) return victim();
    fputs("usage: see the top of QuotaPeer.cpp\n", stderr);
    return 64;
}
