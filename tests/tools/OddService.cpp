// SPDX-License-Identifier: Apache-2.0
// A stand-in for the service that registers as IZorva/default and then misbehaves, for the tests
// of what zorva does with such a peer:
//   odd_service silent    answers no call at all (every call waits until the process is killed)
//   odd_service escapes   answers every store and fetch with an exception, and names itself,
//                         with escape sequences and line breaks in the texts
// Prints "registered" once it is.
#include <android/hardware/zorva/1.0/BnHwZorva.h>
#include <android/hardware/zorva/1.0/IZorva.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>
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

// The stub for the escapes mode: a store or a fetch gets an exception whose message is hostile.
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (strcmp(argv[1], "silent") != 0 && strcmp(argv[1], "escapes") != 0)) {
        fprintf(stderr, "usage: odd_service silent|escapes\n");
        return 2;
    }
    const bool silent = strcmp(argv[1], "silent") == 0;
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
    printf("registered\n");
    fflush(stdout);
    ::android::hardware::joinRpcThreadpool();
    return 1;
}
