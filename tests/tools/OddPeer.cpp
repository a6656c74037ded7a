// SPDX-License-Identifier: Apache-2.0
// Stand-ins for the service and the service manager that misbehave, for the tests of what the
// tools do with such a peer:
//   odd_peer silent-service    registers as IZorva/default, then answers no call at all (every
//                              call waits until the process is killed)
//   odd_peer hostile-service   registers as IZorva/default, then answers every store and fetch
//                              with an exception, and names itself, with escape sequences and
//                              line breaks in the texts
//   odd_peer hostile-manager   serves as the service manager, listing names of the same kind
// Prints "ready" once it is registered or serving.
#include <android/hardware/zorva/1.0/BnHwZorva.h>
#include <android/hardware/zorva/1.0/IZorva.h>
#include <android/hidl/manager/1.0/BnHwServiceManager.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>
#include <hwbinder/ProcessState.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>


using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;
using ::android::hardware::zorva::V1_0::BnHwZorva;
using ::android::hardware::zorva::V1_0::IZorva;
using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::IServiceManager;
using ::android::hidl::manager::V1_0::IServiceNotification;

namespace {

// What a terminal would take for commands: retitle the window, wipe the line, a forged line.
constexpr char kHostileText[] = "\x1b]0;owned\x07\r\x1b[2Kforged\nline";

class OddZorva : public IZorva {
public:
    explicit OddZorva(bool silent) : mSilent(silent) {}

    Return<void> SetAppFlag(const hidl_string&, const hidl_handle&) override {
        waitIfSilent();
        return Void();
    }
    Return<void> GetAppFlag(const hidl_string&, GetAppFlag_cb cb) override {
        waitIfSilent();
        cb(0, hidl_handle());
        return Void();
    }
    // The registration asks for both, here and in the manager: only the questions after it are
    // odd.
    Return<void> interfaceChain(interfaceChain_cb cb) override {
        if (mRegistered) waitIfSilent();
        return IZorva::interfaceChain(cb);
    }
    Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
        if (!mRegistered) return IZorva::interfaceDescriptor(cb);
        waitIfSilent();
        cb(std::string(IZorva::descriptor) + kHostileText);
        return Void();
    }

    std::atomic<bool> mRegistered{false};

private:
    void waitIfSilent() {
        while (mSilent) pause();
    }
    const bool mSilent;
};

// The stub of the hostile service: a store or a fetch gets an exception whose message is hostile.
class ExceptionStub : public BnHwZorva {
public:
    explicit ExceptionStub(const sp<IZorva>& impl) : BnHwZorva(impl) {}

    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                        TransactCallback cb) override {
        if (code != 1 && code != 2) return BnHwZorva::onTransact(code, data, reply, flags, cb);
        return ::android::hardware::writeToParcel(
                Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, kHostileText), reply);
    }
};

// A manager whose list carries hostile names; it registers and finds nothing.
class HostileManager : public IServiceManager {
public:
    Return<sp<IBase>> get(const hidl_string&, const hidl_string&) override { return sp<IBase>(); }
    Return<bool> add(const hidl_string&, const sp<IBase>&) override { return false; }
    Return<void> list(list_cb cb) override {
        cb({});
        return Void();
    }
    Return<void> listByInterface(const hidl_string&, listByInterface_cb cb) override {
        cb({});
        return Void();
    }
    Return<bool> registerForNotifications(const hidl_string&, const hidl_string&,
                                          const sp<IServiceNotification>&) override {
        return false;
    }
    Return<void> debugDump(debugDump_cb cb) override {
        IServiceManager::InstanceDebugInfo entry;
        entry.interfaceName = std::string(IZorva::descriptor) + kHostileText;
        entry.instanceName = std::string("default") + kHostileText;
        entry.pid = getpid();
        cb({entry});
        return Void();
    }
};

int serveAsManager() {
    ::android::hardware::configureRpcThreadpool(1, true);
    if (::android::hardware::ProcessState::self()->becomeContextManager(
                new ::android::hidl::manager::V1_0::BnHwServiceManager(new HostileManager())) !=
        ::android::OK) {
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    ::android::hardware::joinRpcThreadpool();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode == "hostile-manager") return serveAsManager();
    if (mode != "silent-service" && mode != "hostile-service") {
        fprintf(stderr, "usage: odd_peer silent-service|hostile-service|hostile-manager\n");
        return 2;
    }
    const bool silent = mode == "silent-service";
    if (!silent) {
        ::android::hardware::details::getBnConstructorMap().set(
                IZorva::descriptor, [](void* iface) -> sp<::android::hardware::IBinder> {
                    return new ExceptionStub(static_cast<IZorva*>(iface));
                });
    }
    // Several threads: one that waits for good in a call leaves the others to answer the
    // manager's look-ups of us.
    ::android::hardware::configureRpcThreadpool(8, true);
    sp<OddZorva> service = new OddZorva(silent);
    if (service->registerAsService("default") != 0) return 1;
    service->mRegistered = true;
    printf("ready\n");
    fflush(stdout);
    ::android::hardware::joinRpcThreadpool();
    return 1;
}
