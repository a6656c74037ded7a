// SPDX-License-Identifier: Apache-2.0
// The service manager as hostile processes meet it: the real manager (ServiceManager behind its
// ManagerStub, with the deadlines and the ServingPool that starts threads and refuses requests
// past its quotas) is the context object of this process's transport, served by the real event
// loop, and two other processes (OtherProcess.h) connect for hostile clients that send it
// spelled messages (Spelled.h). The services and listeners they register are references to the
// endpoint of a scripted peer in a third process (PeerProcess.h), which answers every call the
// manager makes (a registrant's chain, a ping of a holder, an acquire, with calls back into the
// manager in between) as the input says, and which hangs up at the end of each input: then every
// registration and listener of its objects must go (onBinderDied), the sockets of processes that
// are gone with them.
//
// What must hold: after every step the manager's tables stay within their bounds and every
// registration names an instance; once the peer and the clients are gone, the manager lists
// only itself and holds no descriptor more than before.
//
// Input: u16 length of the steps, the steps, then the peer's script (ScriptedPeer::expect).
// A step is u8 step, u8 slot (of 8), then by step: 0 connect as the first process, 1 as the
// second; 2 send a spelled message; 3 send one u8 times; 4 serve u8 + 1 turns (each reads one
// message of one connection); 5 wait (serving) up to 20 ms for something to arrive, then read what
// did; 6 close; 7 let time pass (u8: 10 ms, 2.1 s, 3.1 s, 31 s) and sweep. The manager's own
// serving threads serve too, as they come and go: the steps only wait for them where a client would
// (5).
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hidl/HidlTransportSupport.h>
#include <hwbinder/ProcessState.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Descriptors.h"
#include "FuzzInput.h"
#include "FuzzRuntime.h"
#include "Limits.h"
#include "ManagerStub.h"
#include "OtherProcess.h"
#include "PeerProcess.h"
#include "Peers.h"
#include "ServiceManager.h"
#include "Transaction.h"
#include "process/ProcessTransport.h"
#include "transport/framing/EndpointName.h"

using namespace android;
using namespace android::hardware;
using namespace zorva_fuzz;
using android::hardware::details::kManagerEndpoint;
using android::hardware::details::processThread;
using android::hardware::details::processTransport;
using android::hidl::manager::implementation::kMaxRegistrations;
using android::hidl::manager::implementation::kServingThreads;
using android::hidl::manager::implementation::ManagerStub;
using android::hidl::manager::implementation::ServiceManager;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kSlots = 8;
constexpr int kAwaitMs = 20;
constexpr char kManagerItself[] = "android.hidl.manager@1.0::IServiceManager/default";
constexpr int kSettleMs = 10000;
constexpr std::chrono::milliseconds kSteps[] = {
        std::chrono::milliseconds(10), std::chrono::milliseconds(details::kReplyStallMs + 100),
        std::chrono::milliseconds(details::kPartialMessageMs + 100),
        std::chrono::seconds(details::kInFlightExpirySeconds + 1)};

struct Stage {
    sp<ServiceManager> manager;
    PeerProcess* peer;
    OtherProcess* clients[2];
    std::string stale;             // the socket file of a process that is gone
    std::vector<std::string> own;  // what the manager lists of itself
    FdSnapshot* fds = nullptr;     // what it has open at rest, from the first input on
};

std::string claimOf(pid_t pid, const char* suffix) {
    return "p" + std::to_string(pid) + "-" + suffix;
}

Stage* gStage;

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
    fprintf(stderr, "manager: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    abort();
}

std::vector<std::string> listed() {
    std::vector<std::string> names;
    gStage->manager->list([&](const hidl_vec<hidl_string>& all) {
        for (const hidl_string& name : all) names.push_back(name);
    });
    return names;
}

// What is listed besides the manager's own registrations (of which only IBase/default may go:
// a service takes it over, and it goes with that service); fails unless the manager is listed.
size_t othersListed() {
    const std::vector<std::string> names = listed();
    if (std::find(names.begin(), names.end(), kManagerItself) == names.end()) {
        fail("the manager is no longer registered as itself");
    }
    if (names.size() > kMaxRegistrations + gStage->own.size()) {
        fail("more registrations than its bound");
    }
    size_t others = 0;
    for (const std::string& name : names) {
        if (name.find('/') == std::string::npos) fail("a registration without an instance", name);
        others += std::find(gStage->own.begin(), gStage->own.end(), name) == gStage->own.end();
    }
    return others;
}

// A socket file as a process leaves it that died without removing it.
void leaveStaleSocket(const std::string& name) {
    const std::string path = fuzzRuntimeDir() + "/" + name;
    struct stat info;
    if (stat(path.c_str(), &info) == 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) abort();
    close(fd);
}

void serve(int turns) {
    for (; turns > 0; --turns) processThread()->serveReady(false, 0);
}

// Serves until something arrives on fd (whichever thread of the manager answers), at most
// kAwaitMs.
void await(int fd) {
    if (fd < 0) return;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kAwaitMs);
    pollfd arrived{fd, POLLIN, 0};
    while (poll(&arrived, 1, 0) != 1 && Clock::now() < until) processThread()->serveReady(false, 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& dir = fuzzRuntimeDir();
    gStage = new Stage;
    // The other processes, before any thread.
    for (OtherProcess*& client : gStage->clients) client = new OtherProcess();
    gStage->stale = claimOf(gonePid(), "00000000000000dd");
    gStage->peer = new PeerProcess(
            {}, {{kManagerEndpoint, claimOf(gStage->clients[0]->pid(), "00000000000000aa"),
                  claimOf(gStage->clients[1]->pid(), "00000000000000bb"), gStage->stale,
                  "p1-0000000000000001"},
                 {0, 1, 2, 3}});
    silenceStdout();
    // As hwservicemanager starts: its pool, itself registered, then the socket.
    configureRpcThreadpool(kServingThreads, true /* callerWillJoin */);
    gStage->manager = new ServiceManager(dir);
    sp<ManagerStub> stub = new ManagerStub(gStage->manager, kServingThreads);
    if (!gStage->manager->addSelf(stub) || ProcessState::self()->becomeContextManager(stub) != OK) {
        abort();
    }
    gStage->own = listed();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Taken at the first input, not at set-up: libFuzzer opens files of its own in between (the
    // control file of -merge), which stay open from then on.
    if (gStage->fds == nullptr) gStage->fds = new FdSnapshot(FdSnapshot::take());
    leaveStaleSocket(gStage->stale);
    FuzzInput whole(data, size);
    std::vector<uint8_t> steps = whole.takeBytes(whole.take<uint16_t>());
    gStage->peer->expect(whole.rest());
    const Vocabulary words{{kManagerEndpoint, gStage->peer->name(),
                            claimOf(gStage->clients[0]->pid(), "00000000000000aa"),
                            claimOf(gStage->clients[1]->pid(), "00000000000000bb"), gStage->stale},
                           {0, 1, 2, 3}};
    Slots slots(kSlots);
    Clock::duration passed{};
    FuzzInput input(steps.data(), steps.size());
    while (input.remaining() > 0) {
        const uint8_t step = input.take<uint8_t>();
        const size_t slot = input.take<uint8_t>();
        switch (step % 8) {
            case 0:
            case 1:
                slots.put(slot, gStage->clients[step % 8]->connect(kManagerEndpoint));
                break;
            case 2:
                slots.send(slot, spell(input, words));
                break;
            case 3: {
                const size_t times = input.take<uint8_t>();
                slots.sendRepeated(slot, times, spell(input, words), [] { serve(1); });
                break;
            }
            case 4:
                serve(input.take<uint8_t>() + 1);
                break;
            case 5:
                await(slots.fd(slot));
                slots.drain(slot);
                break;
            case 6:
                slots.close(slot);
                break;
            default:
                passed += kSteps[input.take<uint8_t>() % 4];
                processTransport().server().sweepAt(Clock::now() + passed);
                break;
        }
        othersListed();
        // The manager closes nothing that is not its own.
        const FdSnapshot now = FdSnapshot::take();
        if (!now.keeps(*gStage->fds)) {
            now.explain(*gStage->fds);
            fail("a descriptor the manager did not own was closed");
        }
    }

    // The clients hang up, and the peer that hosts every object they registered dies (again,
    // should the manager have connected to it anew meanwhile).
    serve(4);
    slots.closeAll();
    const Clock::time_point settleBy = Clock::now() + std::chrono::milliseconds(kSettleMs);
    for (;;) {
        if (!gStage->peer->settle(true, kSettleMs))
            fail("the manager kept a call to the peer open");
        const size_t others = othersListed();
        const FdSnapshot open = FdSnapshot::take();
        if (others == 0 && open == *gStage->fds) break;
        if (Clock::now() >= settleBy) {
            open.explain(*gStage->fds);
            std::string names;
            for (const std::string& name : listed()) names += " " + name;
            fail("what the gone peer registered stayed",
                 std::to_string(others) + " registrations, " + std::to_string(open.size()) +
                         " descriptors of " + std::to_string(gStage->fds->size()) + ":" + names);
        }
        processThread()->serveReady(false, 1);
    }
    processTransport().server().sweepAt(Clock::now() + passed + kSteps[3]);
    return 0;
}
