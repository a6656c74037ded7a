// SPDX-License-Identifier: Apache-2.0
// A process for the service manager tests. Every line it prints is a step the test waits for.
//   serve <instance> [descriptor...]  registers a TestThing (chain: the descriptors, by default
//                                     its own and IBase's), prints "registered" and serves;
//                                     prints "refused" and exits 3 when registration fails
//   listen <fqName> <instance>        prints "listening", then "registration <fq> <name> <0|1>"
//                                     for each notification
//   wait <fqName> <instance>          waits for the service, prints "got <its pid>"
//   refused <socket path>             becomes nobody, connects there and exits 0 when the peer
//                                     hangs up at once (2: cannot connect, 3: cannot become nobody)
//   silent <instance>                 every 100 ms, on a new thread, registers a thing that never
//                                     answers the manager's interfaceChain; prints "asked" each
//                                     time the manager asks
//   look <instance> <threads>         looks the instance up again and again on that many
//                                     threads; prints "looking" once they run
//   serve-twice <instance>            registers one thing, then another under the same instance,
//                                     printing "registered" (or "refused") after each; serves
//   fill <services|listeners> <n>     registers n instances "i<k>" (or n listeners) until one is
//                                     refused; prints "held <count>", then the refusal, and waits
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hidl/Static.h>

#include "OtherUser.h"
#include "TestThing.h"

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::DebugInfo;
using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::IServiceNotification;

namespace {

struct PrintingListener : IServiceNotification {
    Return<void> onRegistration(const hidl_string& fqName, const hidl_string& name,
                                bool preexisting) override {
        printf("registration %s %s %d\n", fqName.c_str(), name.c_str(), preexisting ? 1 : 0);
        return Void();
    }
};

void setBnConstructor(const std::string& descriptor) {
    ::android::hardware::details::getBnConstructorMap().set(
            std::string(descriptor), [](void* iface) -> sp<::android::hardware::IBinder> {
                return new ::android::hidl::base::V1_0::BnHwBase(static_cast<IBase*>(iface));
            });
}

int serve(const std::string& instance, std::vector<std::string> chain) {
    if (chain.empty()) chain = {testsupport::kTestThingDescriptor, IBase::descriptor};
    const std::string own = chain.front();
    setBnConstructor(own);
    // Like a real service: one thread, the main one once it joins.
    ::android::hardware::configureRpcThreadpool(1, true /* callerWillJoin */);
    sp<IBase> thing = new testsupport::TestThing(chain);
    if (::android::hardware::details::registerAsServiceInternal(thing, instance) != 0) {
        puts("refused");
        return 3;
    }
    puts("registered");
    ::android::hardware::joinRpcThreadpool();
    return 1;
}

// Its process never answers the manager's question: the thread that asked stays blocked.
struct SilentThing : testsupport::TestThing {
    SilentThing() : TestThing({testsupport::kTestThingDescriptor, IBase::descriptor}) {}
    Return<void> interfaceChain(interfaceChain_cb) override {
        puts("asked");
        for (;;) pause();
    }
};

int silent(const std::string& instance) {
    setBnConstructor(testsupport::kTestThingDescriptor);
    for (;;) {
        std::thread([instance] {
            (void)::android::hardware::details::registerAsServiceInternal(new SilentThing(),
                                                                          instance);
        }).detach();
        usleep(100 * 1000);
    }
}

int look(const std::string& instance, int threads) {
    for (int i = 0; i < threads; ++i) {
        std::thread([instance] {
            for (;;) {
                (void)::android::hardware::details::getRawServiceInternal(
                        testsupport::kTestThingDescriptor, instance, false, false);
            }
        }).detach();
    }
    puts("looking");
    for (;;) pause();
}

int serveTwice(const std::string& instance) {
    setBnConstructor(testsupport::kTestThingDescriptor);
    ::android::hardware::configureRpcThreadpool(1, true /* callerWillJoin */);
    const std::vector<std::string> chain{testsupport::kTestThingDescriptor, IBase::descriptor};
    sp<IBase> first = new testsupport::TestThing(chain);
    sp<IBase> second = new testsupport::TestThing(chain);
    for (const sp<IBase>& thing : {first, second}) {
        bool ok = ::android::hardware::details::registerAsServiceInternal(thing, instance) == 0;
        puts(ok ? "registered" : "refused");
    }
    ::android::hardware::joinRpcThreadpool();
    return 1;
}

int fill(const std::string& kind, int count) {
    setBnConstructor(testsupport::kTestThingDescriptor);
    auto manager = ::android::hardware::defaultServiceManager();
    if (manager == nullptr) return 2;
    sp<IBase> thing =
            new testsupport::TestThing({testsupport::kTestThingDescriptor, IBase::descriptor});
    sp<IServiceNotification> listener = new PrintingListener();
    int held = 0;
    std::string refusal = "none";
    for (; held < count; ++held) {
        const std::string name = "i" + std::to_string(held);
        Return<bool> ok = kind == "services"
                                  ? manager->add(name, thing)
                                  : manager->registerForNotifications(
                                            testsupport::kTestThingDescriptor, name, listener);
        if (!ok.isOk() || !static_cast<bool>(ok)) {
            refusal = ok.isOk() ? "false" : ok.description();
            break;
        }
    }
    printf("held %d\n%s\n", held, refusal.c_str());
    for (;;) pause();
}

int listen(const std::string& fqName, const std::string& instance) {
    auto manager = ::android::hardware::defaultServiceManager();
    if (manager == nullptr) return 2;
    Return<bool> ok = manager->registerForNotifications(fqName, instance, new PrintingListener());
    if (!ok.isOk() || !static_cast<bool>(ok)) return 3;
    puts("listening");
    pause();  // the notifications arrive on the binder thread
    return 1;
}

int waitFor(const std::string& fqName, const std::string& instance) {
    sp<IBase> service = ::android::hardware::details::getRawServiceInternal(
            fqName, instance, true /* retry */, false /* getStub */);
    if (service == nullptr) return 2;
    int32_t pid = 0;
    Return<void> ret = service->getDebugInfo([&](const DebugInfo& info) { pid = info.pid; });
    if (!ret.isOk()) return 3;
    printf("got %d\n", pid);
    return 0;
}

int refused(const std::string& path) {
    if (!testsupport::becomeNobody()) return 3;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    // The test opened the way: a refused connect would be the file modes, not the manager.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return 2;
    pollfd p{fd, POLLIN, 0};
    char byte;
    // A served peer would wait for our hello; a refused one is closed at once.
    return poll(&p, 1, 5000) == 1 && read(fd, &byte, 1) <= 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "serve") {
        return serve(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (args.size() == 3 && args[0] == "listen") return listen(args[1], args[2]);
    if (args.size() == 3 && args[0] == "wait") return waitFor(args[1], args[2]);
    if (args.size() == 2 && args[0] == "refused") return refused(args[1]);
    if (args.size() == 2 && args[0] == "silent") return silent(args[1]);
    if (args.size() == 3 && args[0] == "look") return look(args[1], atoi(args[2].c_str()));
    if (args.size() == 2 && args[0] == "serve-twice") return serveTwice(args[1]);
    if (args.size() == 3 && args[0] == "fill") return fill(args[1], atoi(args[2].c_str()));
    fprintf(stderr, "usage: see the top of ManagerPeer.cpp\n");
    return 64;
}
