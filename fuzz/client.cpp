// SPDX-License-Identifier: Apache-2.0
// A client of a hostile service and a hostile manager: the real proxies (BpHwZorva, BpHwBase,
// BpHwServiceManager, IZorva's look-up and cast) call endpoints of a scripted peer in a process
// of its own (PeerProcess.h, ScriptedPeer.h) that answers each request with messages the input
// spells: replies of any status and content, with binders and descriptors, read by every reply
// reader across the real receive (unflatten), and calls back into the client's own objects (the
// listener it registers, served by BnHwServiceNotification) before the reply.
//
// What must hold: every call returns (within the call time limit, though the peer never makes
// it wait), a callback runs at most once and only for a call that succeeded, what it is given is
// whole (strings end where they say, a handle's descriptors are open), and once the calls are
// over and their references have expired, the client holds no descriptor more than before and
// no reference in flight.
//
// Input: u8 calls (1 to 4), then per call u8 method and its arguments, then the peer's script
// (ScriptedPeer::expect). Names of GetAppFlag and SetAppFlag are u8 length and bytes; what a
// request registers, and under which name, comes from small fixed sets, since the client
// remembers what it registered for good.
#include <android/hardware/zorva/1.0/BpHwZorva.h>
#include <android/hardware/zorva/1.0/IZorva.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <fcntl.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hwbinder/IPCThreadState.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "Descriptors.h"
#include "FuzzInput.h"
#include "FuzzRuntime.h"
#include "Limits.h"
#include "PeerProcess.h"
#include "ReceivedParcel.h"
#include "process/ProcessTransport.h"
#include "transport/framing/EndpointName.h"

using namespace android;
using namespace android::hardware;
using namespace zorva_fuzz;
using android::hardware::details::kInFlightExpirySeconds;
using android::hardware::details::kManagerEndpoint;
using android::hardware::details::processTransport;
using android::hardware::zorva::V1_0::BpHwZorva;
using android::hardware::zorva::V1_0::IZorva;
using android::hidl::base::V1_0::BpHwBase;
using android::hidl::base::V1_0::DebugInfo;
using android::hidl::base::V1_0::IBase;
using android::hidl::manager::V1_0::IServiceManager;
using android::hidl::manager::V1_0::IServiceNotification;

namespace {

constexpr int kCallTimeoutMs = 2000;
constexpr int kSettleMs = 10000;
constexpr size_t kFixed = 4;

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "client: %s\n", what);
    abort();
}

void touchString(const hidl_string& s) {
    touch(s.c_str(), s.size() + 1);
    if (s.c_str()[s.size()] != '\0') fail("a string that does not end where it says");
}

void touchHandle(const native_handle_t* handle) {
    if (handle == nullptr) return;
    if (handle->numFds < 0 || handle->numInts < 0) fail("a handle of a negative size");
    touch(handle->data, sizeof(int) * (handle->numFds + handle->numInts));
    for (int i = 0; i < handle->numFds; ++i) {
        if (fcntl(handle->data[i], F_GETFD) == -1) fail("a handle names a closed descriptor");
    }
}

struct Listener : public IServiceNotification {
    Return<void> onRegistration(const hidl_string& fqName, const hidl_string& name, bool) override {
        touchString(fqName);
        touchString(name);
        return Void();
    }
};

// The fixed sets a request takes what it registers from.
struct Fixed {
    sp<IBase> services[kFixed];
    sp<IServiceNotification> listeners[kFixed];
    const char* names[kFixed] = {"default", "", "a@1.0::I", "android.hardware.zorva@1.0::IZorva"};
};

struct Peer {
    PeerProcess* peer;
    sp<IZorva> zorva;
    sp<IBase> base;
    sp<IServiceManager> manager;
    Fixed fixed;
};

Peer* gPeer;
FdSnapshot* gAtRest;  // the descriptors open while the client is at rest

// Counts the callbacks of one call, and checks them against its outcome.
class Calls {
public:
    template <typename... Values>
    std::function<void(const Values&...)> callback(void (*check)(const Values&...)) {
        return [this, check](const Values&... values) {
            ++mCalled;
            check(values...);
        };
    }
    template <typename T>
    void returned(const Return<T>& ret, bool answers) {
        const bool ok = ret.isOk();
        if (mCalled > 1) fail("a callback ran twice");
        if (mCalled == 1 && !ok) fail("a callback ran for a call that failed");
        if (answers && ok && mCalled == 0) fail("a call that succeeded gave no result");
        mCalled = 0;
    }

private:
    int mCalled = 0;
};

void checkNames(const hidl_vec<hidl_string>& names) {
    for (const hidl_string& name : names) touchString(name);
}

void checkName(const hidl_string& name) {
    touchString(name);
}

void checkHashes(const hidl_vec<hidl_array<uint8_t, 32>>& hashes) {
    touch(hashes.data(), hashes.size() * 32);
}

void checkInfo(const DebugInfo& info) {
    touch(&info, sizeof(info));
}

void checkFlag(const int32_t&, const hidl_handle& handle) {
    touchHandle(handle.getNativeHandle());
}

void checkDump(const hidl_vec<IServiceManager::InstanceDebugInfo>& dump) {
    for (const auto& info : dump) {
        touchString(info.interfaceName);
        touchString(info.instanceName);
    }
}

hidl_string nameOf(FuzzInput& input) {
    std::vector<uint8_t> bytes = input.takeBytes(input.take<uint8_t>());
    return hidl_string(std::string(bytes.begin(), bytes.end()));
}

void call(FuzzInput& input, Calls& calls, int pipeEnd) {
    const uint8_t method = input.take<uint8_t>();
    const uint8_t choice = input.take<uint8_t>();
    const Fixed& fixed = gPeer->fixed;
    const char* name = fixed.names[choice % kFixed];
    switch (method % 16) {
        case 0:
            calls.returned(gPeer->zorva->GetAppFlag(nameOf(input), calls.callback(checkFlag)),
                           true);
            break;
        case 1: {
            native_handle_t* handle = native_handle_create(1, 1);
            handle->data[0] = pipeEnd;
            handle->data[1] = choice;
            calls.returned(gPeer->zorva->SetAppFlag(nameOf(input), hidl_handle(handle)), false);
            native_handle_delete(handle);
            break;
        }
        case 2:
            calls.returned(gPeer->base->interfaceChain(calls.callback(checkNames)), true);
            break;
        case 3:
            calls.returned(gPeer->zorva->interfaceDescriptor(calls.callback(checkName)), true);
            break;
        case 4:
            calls.returned(gPeer->base->getHashChain(calls.callback(checkHashes)), true);
            break;
        case 5:
            calls.returned(gPeer->zorva->getDebugInfo(calls.callback(checkInfo)), true);
            break;
        case 6: {
            native_handle_t* handle = native_handle_create(1, 0);
            handle->data[0] = pipeEnd;
            calls.returned(gPeer->base->debug(hidl_handle(handle), {name, "--all"}), false);
            native_handle_delete(handle);
            break;
        }
        case 7:
            calls.returned(gPeer->zorva->ping(), false);
            break;
        case 8:
            calls.returned(choice & 1 ? gPeer->base->notifySyspropsChanged()
                                      : gPeer->base->setHALInstrumentation(),
                           false);
            break;
        case 9: {
            Return<sp<IBase>> got = gPeer->manager->get(IZorva::descriptor, name);
            calls.returned(got, false);
            // A service it answers is called in turn: its chain decides the cast.
            if (got.isOk() && static_cast<sp<IBase>>(got) != nullptr && (choice & 1)) {
                calls.returned(IZorva::castFrom(static_cast<sp<IBase>>(got)), false);
            }
            break;
        }
        case 10: {
            // A service of ours, or the peer's own (whose reference the manager acquires).
            sp<IBase> service = choice & 0x80 ? gPeer->base : fixed.services[choice % kFixed];
            calls.returned(gPeer->manager->add(name, service), false);
            break;
        }
        case 11:
            calls.returned(gPeer->manager->list(calls.callback(checkNames)), true);
            break;
        case 12:
            calls.returned(gPeer->manager->listByInterface(name, calls.callback(checkNames)), true);
            break;
        case 13:
            calls.returned(gPeer->manager->registerForNotifications(
                                   IZorva::descriptor, name, fixed.listeners[choice % kFixed]),
                           false);
            break;
        case 14:
            calls.returned(gPeer->manager->debugDump(calls.callback(checkDump)), true);
            break;
        default: {
            sp<IZorva> service = IZorva::tryGetService(name);
            if (service != nullptr && (choice & 1)) {
                calls.returned(service->interfaceChain(calls.callback(checkNames)), true);
            }
            break;
        }
    }
}

void settle() {
    IPCThreadState::self()->closeOutgoingConnections();
    if (!gPeer->peer->settle(false, kSettleMs)) fail("a call's connection stayed open");
    // What the peer never took over expires.
    processTransport().exports().sweep(std::chrono::steady_clock::now() +
                                       std::chrono::seconds(kInFlightExpirySeconds + 1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzRuntimeDir();
    gPeer = new Peer;
    // Before any thread. It stands in for the manager too.
    gPeer->peer = new PeerProcess({kManagerEndpoint}, {{"p1-0000000000000001"}, {0, 1, 2, 3}});
    // The process serves nobody by itself: its objects are reached only over the connections
    // it calls on, as a client's are while it waits.
    configureRpcThreadpool(1, true /* callerWillJoin */);
    IPCThreadState::self()->setCallTimeout(kCallTimeoutMs);
    auto& transport = processTransport();
    if (transport.server().ensureEndpoint() != OK) abort();
    const std::string& peer = gPeer->peer->name();
    gPeer->zorva = new BpHwZorva(transport.proxies().obtain(peer, 1, false));
    gPeer->base = new BpHwBase(transport.proxies().obtain(peer, 2, false));
    gPeer->manager = defaultServiceManager();
    if (gPeer->manager == nullptr) abort();
    for (size_t i = 0; i < kFixed; ++i) {
        gPeer->fixed.services[i] = new IBase();
        gPeer->fixed.listeners[i] = new Listener();
    }
    settle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Taken at the first input, not at set-up: libFuzzer opens files of its own in between (the
    // control file of -merge), which stay open from then on.
    if (gAtRest == nullptr) gAtRest = new FdSnapshot(FdSnapshot::take());
    // The proxies' watcher thread may still hold a connection that a call let go of.
    FdBalance balance(*gAtRest, kSettleMs);
    {
        FuzzInput input(data, size);
        const size_t count = input.take<uint8_t>() % 4 + 1;
        // What the calls say, read first: the rest is the peer's.
        std::vector<uint8_t> calls;
        for (size_t i = 0; i < count; ++i) {
            std::vector<uint8_t> head = input.takeBytes(2);
            calls.insert(calls.end(), head.begin(), head.end());
            if (head.size() == 2 && (head[0] % 16 == 0 || head[0] % 16 == 1)) {
                std::vector<uint8_t> length = input.takeBytes(1);
                std::vector<uint8_t> name = input.takeBytes(length.empty() ? 0 : length[0]);
                calls.insert(calls.end(), length.begin(), length.end());
                calls.insert(calls.end(), name.begin(), name.end());
            }
        }
        gPeer->peer->expect(input.rest());
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) abort();
        FuzzInput callInput(calls.data(), calls.size());
        Calls checked;
        for (size_t i = 0; i < count; ++i) {
            call(callInput, checked, pipeEnds[1]);
            // A call closes nothing that is not its own.
            const FdSnapshot now = FdSnapshot::take();
            if (!now.keeps(*gAtRest)) {
                now.explain(*gAtRest);
                fail("a call closed a descriptor it did not own");
            }
        }
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        settle();
    }
    if (processTransport().exports().inFlightChargedTo(gPeer->peer->pid()) != 0) {
        fail("references in flight outlived the sweep");
    }
    return 0;
}
