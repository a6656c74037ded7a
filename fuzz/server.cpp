// SPDX-License-Identifier: Apache-2.0
// A service's endpoint as hostile processes meet it: the real server (its accept, its event loop
// in a pool of one thread or of several, the hello first and the endpoint claims, the reply
// queues and the stalls and deadlines its sweep ends, the reassembly budget, the bound of
// connections) and the real dispatch (transactions to the objects a peer was given or not, the
// counts peers tell, the quota of references in flight) over a zorva stub and registry, and an
// object whose replies are as large as asked (a zorva reply is never large enough to fill a
// socket). Time is the fuzzer's: a sweep may run as if seconds had passed.
//
// The peers are two other processes (OtherProcess.h), which connect for the fuzzer. Each input
// gets a fresh registry, whose stub is exported (as is the object of large replies) with one
// reference in flight to the first of them, and ends with every connection closed: then the server
// must be back where it started (every descriptor closed, no reference in flight, the stub and
// registry gone once their reference expired).
//
// Input: u8 mode (bit 0: a pool of one thread), then steps: u8 step, u8 slot (of 16), then by
// step: 0 connect as the first process, 1 as the second; 2 send a spelled message (Spelled.h);
// 3 send one u8 times (up to 255); 4 serve u8 + 1 turns (each reads one message of one connection);
// 5 read what arrived; 6 half-close (u8 odd) or close; 7 let time pass (u8: 10 ms, 2.1 s, 3.1 s or
// 31 s) and sweep; 8 start a largest message and send u8 % 128 chunks of it; 9 with u8 0x5a, more
// connections than the server takes (a crowd of processes that end at once, then the first
// process), kept to the end.
#include <android/hardware/zorva/1.0/BnHwZorva.h>
#include <android/hardware/zorva/1.0/implementation/Zorva.h>
#include <errno.h>
#include <hidl/HidlTransportSupport.h>
#include <hwbinder/RuntimeDirectory.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "Descriptors.h"
#include "FuzzInput.h"
#include "FuzzRuntime.h"
#include "Helper.h"
#include "Limits.h"
#include "OtherProcess.h"
#include "Peers.h"
#include "Spelled.h"
#include "Transaction.h"
#include "transport/calls/Calls.h"
#include "transport/calls/TransportThread.h"
#include "transport/context/Transport.h"
#include "transport/framing/EndpointName.h"
#include "transport/framing/RuntimeDir.h"

using namespace android;
using namespace android::hardware;
using namespace android::hardware::details;
using namespace zorva_fuzz;
using android::hardware::zorva::V1_0::BnHwZorva;
using android::hardware::zorva::V1_0::implementation::Zorva;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kSlots = 16;
constexpr int kSettleMs = 10000;
constexpr std::chrono::milliseconds kSteps[] = {std::chrono::milliseconds(10),
                                                std::chrono::milliseconds(kReplyStallMs + 100),
                                                std::chrono::milliseconds(kPartialMessageMs + 100),
                                                std::chrono::seconds(kInFlightExpirySeconds + 1)};

TransportThread* gThread;
OtherProcess* gPeers[2];

class ThreadCalls : public ProxyCalls {
public:
    status_t transact(const std::string& endpoint, uint64_t id, uint32_t code, const Parcel& data,
                      Parcel* reply, uint32_t flags) override {
        return transactRemote(gThread->calls(), endpoint, id, code, data, reply, flags);
    }
};

Transport& transport() {
    static ThreadCalls calls;
    static Transport* made = new Transport(getRuntimeDirectory, calls, [] {});
    return *made;
}

// Answers each call with as many bytes as its request's first u32 asks for, up to what a reply
// may carry.
class LargeReplies : public BHwBinder {
    status_t onTransact(uint32_t, const Parcel& request, Parcel* reply, uint32_t,
                        TransactCallback) override {
        uint32_t bytes = 0;
        if (request.readUint32(&bytes) != OK) return BAD_VALUE;
        std::vector<uint8_t> filler(std::min<size_t>(bytes, kMaxMessageBytes - 4096), 0x5a);
        size_t handle;
        return reply->writeBuffer(filler.data(), filler.size(), &handle);
    }
};

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "server: %s\n", what);
    abort();
}

// The start of a message of the largest size, which never completes, sent as the server reads.
void startLargest(const Slots& slots, size_t slot, size_t chunks, bool oneThread) {
    std::vector<Chunk> chunk(1);
    ChunkHeader header{kChunkMagic, 0, static_cast<uint32_t>(kMaxMessageBytes), 0};
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&header);
    chunk[0].bytes.assign(raw, raw + sizeof(header));
    chunk[0].bytes.resize(sizeof(header) + kChunkBytes, 0x5a);
    for (size_t sent = 0, tries = 0; sent < chunks && tries < 4 * chunks; ++tries) {
        if (slots.send(slot, chunk)) {
            ++sent;
        } else if (errno != EAGAIN) {
            return;  // ended by the server, or never connected
        } else {
            gThread->serveReady(oneThread, 1);
        }
    }
}

// In a child that only makes system calls (the fuzzer has threads by now): a process's share of
// connections to address, each handed over on control as it is made, and then the child ends.
[[noreturn]] void connectAndEnd(const sockaddr_un& address, int control) {
    for (size_t i = 0; i < kMaxConnectionsPerPeer; ++i) {
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // The backlog is short: the fuzzer accepts while we wait.
        for (int tries = 0;
             connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0;
             ++tries) {
            const timespec pause{0, 100000};
            if (errno != EAGAIN || tries > 20000) _exit(1);
            nanosleep(&pause, nullptr);
        }
        if (!sendWithFd(control, 'c', fd)) _exit(1);
        close(fd);
    }
    _exit(0);
}

// Connections of processes that are gone before the server counts them: enough children to
// crowd the server each make their share, hand it over, and end.
void connectAsTheGone(bool oneThread, std::vector<UniqueFd>* fds) {
    sockaddr_un address;
    if (endpointAddress(fuzzRuntimeDir(), transport().server().endpointName(), &address) != OK) {
        abort();
    }
    for (size_t child = 0; child < kCrowdedConnections / kMaxConnectionsPerPeer; ++child) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) abort();
        const pid_t pid = fork();
        if (pid < 0) abort();
        if (pid == 0) connectAndEnd(address, ends[1]);
        close(ends[1]);
        UniqueFd control(ends[0]);
        for (;;) {
            gThread->serveReady(oneThread, 0);
            char byte;
            UniqueFd fd;
            const ssize_t n = receiveWithFd(control.get(), &byte, &fd, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
            if (fd.ok()) fds->push_back(std::move(fd));
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fail("a child could not make its connections");
        }
    }
}

// Connections beyond what the server takes, accepted as they come: first those of processes
// that are gone, then as many as the bound from one that lives.
std::vector<UniqueFd> flood(bool oneThread) {
    std::vector<UniqueFd> fds;
    connectAsTheGone(oneThread, &fds);
    const std::string& endpoint = transport().server().endpointName();
    for (size_t i = 0; i < kMaxConnections + 8; ++i) {
        UniqueFd fd = gPeers[0]->connect(endpoint);
        if (!fd.ok()) gThread->serveReady(oneThread, 1);
        fds.push_back(std::move(fd));
        if (i % 64 == 63) gThread->serveReady(oneThread, 0);
    }
    return fds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzRuntimeDir();
    for (OtherProcess*& peer : gPeers) peer = new OtherProcess();  // before any thread
    silenceStdout();
    // Raises the descriptor limit, as every server's set-up does.
    configureRpcThreadpool(1, true);
    gThread = new TransportThread(transport());
    if (transport().server().ensureEndpoint() != OK) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FdSnapshot atRest = FdSnapshot::take();
    FuzzInput input(data, size);
    const bool oneThread = input.take<uint8_t>() & 1;
    ExportTable& exports = transport().exports();
    sp<Zorva> registry = new Zorva();
    const wp<Zorva> weakRegistry = registry;
    sp<BnHwZorva> stub = new BnHwZorva(registry);
    registry.clear();
    sp<BHwBinder> large = new LargeReplies();
    uint64_t id;
    uint64_t largeId;
    if (exports.exportForTransfer(stub, gPeers[0]->pid(), &id) != OK ||
        exports.exportForTransfer(large, gPeers[0]->pid(), &largeId) != OK) {
        fail("no reference for the objects");
    }
    const wp<BnHwZorva> weakStub = stub;
    const wp<BHwBinder> weakLarge = large;
    stub.clear();
    large.clear();

    const Vocabulary words{{transport().server().endpointName(),
                            "p" + std::to_string(gPeers[0]->pid()) + "-00000000000000aa",
                            "p" + std::to_string(gPeers[1]->pid()) + "-00000000000000bb",
                            kManagerEndpoint, "p1-0000000000000001"},
                           {id, largeId, 0, largeId + 1, UINT64_MAX}};
    Slots slots(kSlots);
    std::vector<UniqueFd> flooded;
    Clock::duration passed{};
    while (input.remaining() > 0) {
        const uint8_t step = input.take<uint8_t>();
        const size_t slot = input.take<uint8_t>();
        switch (step % 10) {
            case 0:
            case 1:
                slots.put(slot, gPeers[step % 10]->connect(transport().server().endpointName()));
                break;
            case 2:
                slots.send(slot, spell(input, words));
                break;
            case 3: {
                const size_t times = input.take<uint8_t>();
                slots.sendRepeated(slot, times, spell(input, words));
                break;
            }
            case 4:
                for (size_t turns = input.take<uint8_t>() + size_t{1}; turns > 0; --turns) {
                    gThread->serveReady(oneThread, 0);
                }
                break;
            case 5:
                slots.drain(slot);
                break;
            case 6:
                if (input.take<uint8_t>() & 1) {
                    if (slots.fd(slot) >= 0) shutdown(slots.fd(slot), SHUT_WR);
                } else {
                    slots.close(slot);
                }
                break;
            case 7:
                passed += kSteps[input.take<uint8_t>() % 4];
                transport().server().sweepAt(Clock::now() + passed);
                break;
            case 8:
                startLargest(slots, slot, input.take<uint8_t>() % 128, oneThread);
                break;
            default:
                if (input.take<uint8_t>() == 0x5a && flooded.empty()) flooded = flood(oneThread);
                break;
        }
        for (OtherProcess* peer : gPeers) {
            if (exports.inFlightChargedTo(peer->pid()) > kMaxInFlightPerPeer) {
                fail("a peer made us keep more references in flight than its quota");
            }
        }
    }

    // Every peer hangs up, and the server closes each connection as it serves the hang-up (which
    // ends the counts held through it, after it read what the peer sent before); what nobody
    // took over expires.
    slots.closeAll();
    flooded.clear();
    const Clock::time_point settleBy = Clock::now() + std::chrono::milliseconds(kSettleMs);
    do {
        gThread->serveReady(oneThread, 1);
        transport().server().sweepAt(Clock::now() + passed + kSteps[3]);
    } while (FdSnapshot::take() != atRest && Clock::now() < settleBy);
    if (weakStub.promote() != nullptr || weakRegistry.promote() != nullptr ||
        weakLarge.promote() != nullptr) {
        fail("the export table kept an object whose references all ended");
    }
    for (OtherProcess* peer : gPeers) {
        if (exports.inFlightChargedTo(peer->pid()) != 0) {
            fail("references in flight outlived the sweep");
        }
    }
    if (FdSnapshot::take() != atRest) {
        FdSnapshot::take().explain(atRest);
        fail("descriptors are not what they were once every peer hung up");
    }
    return 0;
}
