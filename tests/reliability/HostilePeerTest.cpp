// SPDX-License-Identifier: Apache-2.0
// Hostile peers of the real zorva service: whatever they send, it answers or hangs up, closes
// every descriptor that came with the message, keeps what it stores, and goes on serving the
// well-behaved client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/HidlBinderSupport.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <android/hardware/zorva/1.0/implementation/Footprint.h>
#include <android/hardware/zorva/1.0/implementation/Limits.h>
#include <android/hardware/zorva/1.0/implementation/NameBTree.h>

#include "Limits.h"
#include "LingeringSocket.h"
#include "PipeProbe.h"
#include "RawPeer.h"
#include "RunProgram.h"
#include "Spawn.h"
#include "Stack.h"
#include "WireFormat.h"
#include "parcel/ParcelWire.h"

namespace reliability {
namespace {

using namespace android;
using namespace android::hardware;
using namespace android::hardware::details;
using android::hardware::zorva::V1_0::IZorva;
using android::hardware::zorva::V1_0::details::kGetAppFlagCode;
using android::hardware::zorva::V1_0::details::kSetAppFlagCode;
using android::hardware::zorva::V1_0::details::writeName;
using zorva_test::droppedByPeer;
using zorva_test::rawConnect;
using zorva_test::replyStatus;
using zorva_test::sendHello;

constexpr char kKept[] = "kept";

class HostilePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mStack.ok());
        mKept = UniqueFd(memfd_create("kept", MFD_CLOEXEC));
        native_handle_t* handle = makeHandle({mKept.get()}, {7});
        ASSERT_TRUE(mStack.zorva()->SetAppFlag(kKept, hidl_handle(handle)).isOk());
        native_handle_delete(handle);
        mBaseline = settledFdCount(mStack.servicePid());
    }

    // The entry stored at the start still refers to the same open file, and the service holds
    // no descriptor beyond its own and the entries'.
    void expectIntactAndNoLeak(size_t entriesFds = 0) {
        EXPECT_TRUE(fetchesSameFile(kKept, mKept.get()));
        EXPECT_TRUE(waitUntil([&] {
            return fdCount(mStack.servicePid()) == mBaseline + entriesFds;
        })) << fdCount(mStack.servicePid())
            << " descriptors open in the service, expected " << mBaseline + entriesFds;
    }

    bool fetchesSameFile(const char* name, int expected) {
        bool same = false;
        auto ret = mStack.zorva()->GetAppFlag(name, [&](int32_t result, const hidl_handle& fd) {
            same = result == 1 && fd->numFds >= 1 && testsupport::sameFile(fd->data[0], expected);
        });
        return ret.isOk() && same;
    }

    UniqueFd connect() {
        UniqueFd fd = rawConnect(mStack.runtimeDir(), mStack.serviceEndpoint());
        if (fd.ok()) sendHello(fd.get());
        return fd;
    }

    std::vector<uint8_t> transaction(uint32_t code, const std::vector<uint8_t>& data) {
        return zorva_test::body(Kind::kTransaction, mStack.serviceObjectId(), code, data, {});
    }

    Stack mStack;
    UniqueFd mKept;
    size_t mBaseline = 0;
};

// Requests as the proxy writes them, and broken versions of them.
std::vector<uint8_t> storeRequest(const char* token, bool withHandle, int fds) {
    Parcel parcel;
    parcel.writeInterfaceToken(token);
    writeName(&parcel, kKept);
    if (withHandle) {
        std::vector<int> placeholders(fds, 0);  // the indexes are what travels
        native_handle_t* handle = makeHandle(placeholders);
        parcel.writeNativeHandleNoDup(handle);
        native_handle_delete(handle);
    }
    return ParcelWire::bytes(parcel);
}

std::vector<uint8_t> nameWithoutNul() {
    Parcel parcel;
    parcel.writeInterfaceToken(IZorva::descriptor);
    hidl_string name(kKept);
    size_t handle, child;
    parcel.writeBuffer(&name, sizeof(name), &handle);
    parcel.writeEmbeddedBuffer(name.c_str(), name.size(), &child, handle, 0);
    parcel.writeNativeHandleNoDup(nullptr);
    return ParcelWire::bytes(parcel);
}

std::vector<uint8_t> nameRecordAlone() {
    Parcel parcel;
    parcel.writeInterfaceToken(IZorva::descriptor);
    hidl_string name(kKept);
    size_t handle;
    parcel.writeBuffer(&name, sizeof(name), &handle);
    parcel.writeNativeHandleNoDup(nullptr);
    return ParcelWire::bytes(parcel);
}

struct BrokenRequest {
    const char* what;
    uint32_t code;
    std::vector<uint8_t> (*parcel)();
    size_t fds;  // descriptors of /dev/null sent with it
    status_t expected;
};

TEST_F(HostilePeerTest, BrokenRequestsAreRefusedAndChangeNothing) {
    const BrokenRequest rows[] = {
            {"another interface's token", kSetAppFlagCode,
             [] { return storeRequest("android.hidl.base@1.0::IBase", true, 1); }, 1, BAD_TYPE},
            {"a handle naming descriptors that did not arrive", kSetAppFlagCode,
             [] { return storeRequest(IZorva::descriptor, true, 2); }, 1, BAD_VALUE},
            {"a store cut off before its handle", kSetAppFlagCode,
             [] { return storeRequest(IZorva::descriptor, false, 0); }, 3, NOT_ENOUGH_DATA},
            {"a name whose characters lack their NUL", kSetAppFlagCode, nameWithoutNul, 2,
             BAD_VALUE},
            {"a name record without its characters", kSetAppFlagCode, nameRecordAlone, 0,
             BAD_VALUE},
            {"a fetch of a name cut off", kGetAppFlagCode, [] { return std::vector<uint8_t>(); }, 4,
             BAD_TYPE},
            {"an unknown method with descriptors", 77,
             [] { return storeRequest(IZorva::descriptor, true, 1); }, 1, UNKNOWN_TRANSACTION},
    };
    for (const BrokenRequest& row : rows) {
        SCOPED_TRACE(row.what);
        UniqueFd fd = connect();
        ASSERT_TRUE(fd.ok());
        zorva_test::sendBody(fd.get(), transaction(row.code, row.parcel()), row.fds);
        EXPECT_EQ(replyStatus(fd.get()), row.expected);
        fd.reset();
        expectIntactAndNoLeak();
    }
}

TEST_F(HostilePeerTest, GarbageAndCutOffMessagesEndOnlyTheirConnection) {
    UniqueFd garbage = connect();
    uint8_t junk[64];
    memset(junk, 0xa5, sizeof(junk));
    ASSERT_TRUE(zorva_test::sendChunk(garbage.get(), junk, sizeof(junk), 3));
    EXPECT_TRUE(droppedByPeer(garbage.get()));

    // Half a store with its descriptors, then nothing: the others are served meanwhile, and
    // the hang-up closes what arrived.
    UniqueFd cut = connect();
    std::vector<uint8_t> store =
            transaction(kSetAppFlagCode, storeRequest(IZorva::descriptor, true, 4));
    ChunkHeader header{kChunkMagic, 4, static_cast<uint32_t>(store.size()), 4};
    std::vector<uint8_t> chunk(sizeof(header) + store.size() / 2);
    memcpy(chunk.data(), &header, sizeof(header));
    memcpy(chunk.data() + sizeof(header), store.data(), store.size() / 2);
    ASSERT_TRUE(zorva_test::sendChunk(cut.get(), chunk.data(), chunk.size(), 4));
    EXPECT_TRUE(fetchesSameFile(kKept, mKept.get()));
    cut.reset();
    expectIntactAndNoLeak();
}

TEST_F(HostilePeerTest, DescriptorsTheRequestDoesNotClaimAreClosed) {
    testsupport::Pipe pipe;
    native_handle_t* handle = makeHandle({pipe.writeFd()});
    Parcel request;
    request.writeInterfaceToken(IZorva::descriptor);
    writeName(&request, "claimed");
    request.writeNativeHandleNoDup(handle);
    native_handle_delete(handle);
    // The one the handle claims, then 99 it does not.
    std::vector<UniqueFd> extra;
    std::vector<int> fds{pipe.writeFd()};
    for (int i = 0; i < 99; ++i) {
        extra.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        fds.push_back(extra.back().get());
    }
    UniqueFd fd = connect();
    std::vector<uint8_t> body = transaction(kSetAppFlagCode, ParcelWire::bytes(request));
    ASSERT_EQ(sendMessage(fd.get(), body.data(), body.size(), fds.data(), fds.size(), 1000), OK);
    EXPECT_EQ(replyStatus(fd.get()), OK);
    fd.reset();
    // The service keeps its clone of the pipe and nothing else.
    expectIntactAndNoLeak(1);
    EXPECT_TRUE(fetchesSameFile("claimed", pipe.writeFd()));
    pipe.closeWrite();
    EXPECT_FALSE(testsupport::seesEndOfFile(pipe.readFd())) << "the stored clone is open";
}

// Descriptors enough for the test and every process it starts, or false.
bool raiseDescriptorLimit(rlim_t wanted) {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < wanted) return false;
    limit.rlim_cur = std::max(limit.rlim_cur, wanted);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST_F(HostilePeerTest, EveryMessageAtTheDescriptorMaximumIsServed) {
    if (!raiseDescriptorLimit(3 * kMaxMessageFds + 256)) GTEST_SKIP() << "descriptor limit too low";
    // A store whose handle has the most descriptors a handle may have, in a message that carries
    // the most a message may: the service keeps the handle's and closes the rest, every time.
    std::vector<UniqueFd> files;
    std::vector<int> fds;
    for (size_t i = 0; i < kMaxMessageFds; ++i) {
        files.emplace_back(i < kMaxHandleFds ? memfd_create("claimed", MFD_CLOEXEC)
                                             : open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(files.back().ok());
        fds.push_back(files.back().get());
    }
    native_handle_t* handle =
            makeHandle(std::vector<int>(fds.begin(), fds.begin() + kMaxHandleFds));
    Parcel request;
    request.writeInterfaceToken(IZorva::descriptor);
    writeName(&request, "many");
    request.writeNativeHandleNoDup(handle);
    native_handle_delete(handle);
    std::vector<uint8_t> body = transaction(kSetAppFlagCode, ParcelWire::bytes(request));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        UniqueFd fd = connect();
        ASSERT_EQ(sendMessage(fd.get(), body.data(), body.size(), fds.data(), fds.size(), 5000),
                  OK);
        EXPECT_EQ(replyStatus(fd.get()), OK);
        fd.reset();
        expectIntactAndNoLeak(kMaxHandleFds);
    }
    size_t same = 0;
    auto ret = mStack.zorva()->GetAppFlag("many", [&](int32_t, const hidl_handle& fetched) {
        for (int i = 0; i < fetched->numFds && i < static_cast<int>(kMaxHandleFds); ++i) {
            same += testsupport::sameFile(fetched->data[i], fds[i]);
        }
    });
    ASSERT_TRUE(ret.isOk());
    EXPECT_EQ(same, kMaxHandleFds);
    ASSERT_TRUE(mStack.zorva()->SetAppFlag("many", hidl_handle()).isOk());
    expectIntactAndNoLeak();
}

TEST_F(HostilePeerTest, OversizeMessagesAreRefusedAndMemoryPerConnectionIsBounded) {
    UniqueFd oversize = connect();
    ChunkHeader claim{kChunkMagic, 0, static_cast<uint32_t>(kMaxMessageBytes + 1), 0};
    ASSERT_TRUE(zorva_test::sendChunk(oversize.get(), &claim, sizeof(claim), 0));
    EXPECT_TRUE(droppedByPeer(oversize.get()));

    // Peers that each send half of a largest message and stall: the service holds what they
    // sent, no more, and gives it back when they go.
    size_t before = residentKb(mStack.servicePid());
    constexpr size_t kPeers = 8;
    const size_t half = kMaxMessageBytes / 2;
    std::vector<uint8_t> bytes(half + sizeof(ChunkHeader), 0x5a);
    std::vector<UniqueFd> peers;
    for (size_t i = 0; i < kPeers; ++i) {
        peers.push_back(connect());
        fcntl(peers.back().get(), F_SETFL, 0);  // each send waits for room
        for (size_t sent = 0; sent < half; sent += kChunkBytes) {
            ChunkHeader header{kChunkMagic, 0, static_cast<uint32_t>(kMaxMessageBytes), 0};
            memcpy(bytes.data() + sent, &header, sizeof(header));
            ASSERT_TRUE(zorva_test::sendChunk(peers.back().get(), bytes.data() + sent,
                                              sizeof(header) + kChunkBytes, 0));
        }
    }
    EXPECT_TRUE(fetchesSameFile(kKept, mKept.get()));
    size_t held = residentKb(mStack.servicePid());
    peers.clear();
    expectIntactAndNoLeak();
    if (!kMemoryMeasurable) return;
    EXPECT_LT(held, before + (kPeers * kMaxMessageBytes + (16u << 20)) / 1024);
    const size_t kept = 8 * 1024 + testsupport::emulatorKeepsKb();
    EXPECT_TRUE(waitUntil([&] { return residentKb(mStack.servicePid()) < before + kept; }))
            << residentKb(mStack.servicePid()) << " kB resident, " << before << " kB before, "
            << held << " kB while the peers stalled";
}

TEST_F(HostilePeerTest, ClientsThatNeverReadTheirRepliesAreDroppedAndOthersServed) {
    // Each reply carries a descriptor, so unread replies fill the socket fast.
    constexpr int kSilent = 4;
    std::vector<UniqueFd> silent;
    Parcel fetch;
    fetch.writeInterfaceToken(IZorva::descriptor);
    writeName(&fetch, kKept);
    std::vector<uint8_t> body = transaction(kGetAppFlagCode, ParcelWire::bytes(fetch));
    // They keep sending (waiting whenever the service reads slower) until it hangs up on them.
    std::vector<std::thread> senders;
    for (int i = 0; i < kSilent; ++i) {
        silent.push_back(connect());
        senders.emplace_back([&body, fd = silent.back().get()] {
            for (int call = 0; call < 5000; ++call) {
                if (sendMessage(fd, body.data(), body.size(), nullptr, 0, 3000) != OK) return;
            }
        });
    }
    int answered = 0;
    std::thread wellBehaved([&] {
        for (int call = 0; call < 50; ++call) answered += fetchesSameFile(kKept, mKept.get());
    });
    wellBehaved.join();
    for (std::thread& sender : senders) sender.join();
    EXPECT_EQ(answered, 50);
    // Dropped while they still hold their end (reading it would make them well-behaved).
    EXPECT_TRUE(waitUntil([&] { return fdCount(mStack.servicePid()) == mBaseline; }))
            << fdCount(mStack.servicePid()) << " descriptors open, " << mBaseline << " before";
    silent.clear();
    expectIntactAndNoLeak();
}

// Connects without waiting: false once the service's backlog is full too.
bool connectNow(const std::string& path, UniqueFd* out) {
    UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return false;
    }
    *out = std::move(fd);
    return true;
}

// How many of the process's descriptors are numbered `first` or higher.
size_t fdsFrom(pid_t pid, size_t first) {
    size_t count = 0;
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        count += std::stoul(entry.path().filename()) >= first;
    }
    return count;
}

// A caller that stores handle after handle of the most descriptors a handle may have is refused
// once the stored descriptors would leave fewer than the reserve free: what was stored stays,
// and new clients are still accepted and answered, the largest entry handed out whole.
TEST_F(HostilePeerTest, StoresCannotTakeTheDescriptorsTheServiceNeeds) {
    if (!raiseDescriptorLimit(kMaxHandleFds + 256)) GTEST_SKIP() << "descriptor limit too low";
    // Room for one such handle beside the reserve of 1024, not for two.
    const rlim_t max = mBaseline + 1024 + kMaxHandleFds + kMaxHandleFds / 2;
    rlimit limit{max, max};
    ASSERT_EQ(prlimit(mStack.servicePid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    UniqueFd file(memfd_create("big", MFD_CLOEXEC));
    native_handle_t* handle = makeHandle(std::vector<int>(kMaxHandleFds, file.get()));
    for (const char* name : {"big.1", "big.2"}) {
        EXPECT_TRUE(mStack.zorva()->SetAppFlag(name, hidl_handle(handle)).isOk()) << name;
    }
    native_handle_delete(handle);

    const std::string refusal =
            "E android.hardware.zorva@1.0::Zorva: setappflag: name big.2 (5 bytes): ";
    EXPECT_TRUE(waitUntil([&] {
        return mStack.serviceOutput().find(refusal) != std::string::npos;
    })) << mStack.serviceOutput();
    bool refusedAbsent = false, largestWhole = false, keptServed = false;
    std::thread newClient([&] {
        keptServed = fetchesSameFile(kKept, mKept.get());
        auto ret = mStack.zorva()->GetAppFlag("big.1", [&](int32_t result, const hidl_handle& fd) {
            largestWhole = result == 1 && fd->numFds == static_cast<int>(kMaxHandleFds) &&
                           testsupport::sameFile(fd->data[kMaxHandleFds - 1], file.get());
        });
        EXPECT_TRUE(ret.isOk());
        ret = mStack.zorva()->GetAppFlag(
                "big.2", [&](int32_t result, const hidl_handle&) { refusedAbsent = result == 0; });
        EXPECT_TRUE(ret.isOk());
    });
    newClient.join();
    EXPECT_TRUE(keptServed);
    EXPECT_TRUE(largestWhole);
    EXPECT_TRUE(refusedAbsent);
    expectIntactAndNoLeak(kMaxHandleFds);
}

TEST_F(HostilePeerTest, FloodOfConnectionsUpToTheDescriptorLimitLosesNothing) {
    // Room for 40 more descriptors, then a flood far past it.
    rlimit limit{mBaseline + 40, mBaseline + 40};
    ASSERT_EQ(prlimit(mStack.servicePid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    std::string path = mStack.runtimeDir() + "/" + mStack.serviceEndpoint();
    std::vector<UniqueFd> flood;
    for (size_t i = 0; i < kMaxConnections * 2; ++i) {
        UniqueFd fd;
        if (!connectNow(path, &fd)) break;
        sendHello(fd.get());
        flood.push_back(std::move(fd));
    }
    EXPECT_GT(flood.size(), 40u);
    // Full: every number below the limit taken (and those it was started with above it).
    EXPECT_TRUE(waitUntil([&] {
        return fdCount(mStack.servicePid()) ==
               limit.rlim_cur + fdsFrom(mStack.servicePid(), limit.rlim_cur);
    }));
    // Out of descriptors, it still answers on the connections it has, lending the stored
    // descriptor when it cannot clone it.
    for (int call = 0; call < 10; ++call) EXPECT_TRUE(fetchesSameFile(kKept, mKept.get()));
    flood.clear();
    // Once the flood is gone, a new client is served again.
    bool served = false;
    std::thread newClient([&] { served = fetchesSameFile(kKept, mKept.get()); });
    newClient.join();
    EXPECT_TRUE(served);
    expectIntactAndNoLeak();
}

// A process that is not the attacker, run with a deadline: its exit status, or -1 when it was not
// done by then.
int victim(const std::vector<std::string>& args) {
    const pid_t pid = testsupport::spawnProgram(ZORVA_CLI, args);
    return testsupport::waitExitStatus(pid, std::chrono::seconds(20));
}

// Ends, however the test ends, the close that a lingering socket holds up, and waits for the
// thread whose call may have waited on it.
struct LingeringReplace {
    ~LingeringReplace() {
        socket.reset();
        if (caller.joinable()) caller.join();
    }
    testsupport::LingeringSocket socket;
    std::thread caller;
};

// Replacing the entry that holds the last descriptor of a lingering TCP socket (SO_LINGER
// {1, 3600}, a send queue its peer never reads) held the one serving thread in close() for up to
// an hour. Now a thread of the registry closes it: another process is answered meanwhile, and an
// entry replaced after it has its old descriptor closed at once.
TEST_F(HostilePeerTest, ReplacingALingeringSocketHoldsUpNobody) {
    LingeringReplace lingering;
    if (!lingering.socket.ok()) GTEST_SKIP() << "no TCP over loopback here";
    UniqueFd sender(lingering.socket.releaseSender());
    native_handle_t* handle = makeHandle({sender.get()});
    ASSERT_TRUE(mStack.zorva()->SetAppFlag("lingering", hidl_handle(handle)).isOk());
    native_handle_delete(handle);
    sender.reset();  // the service's clone is the socket's last descriptor
    // It used never to return: a thread of its own.
    lingering.caller = std::thread([&] { mStack.zorva()->SetAppFlag("lingering", hidl_handle()); });

    ASSERT_EQ(victim({"get", kKept}), 0);
    testsupport::Pipe pipe;
    handle = makeHandle({pipe.writeFd()});
    ASSERT_TRUE(mStack.zorva()->SetAppFlag("pipe", hidl_handle(handle)).isOk());
    native_handle_delete(handle);
    pipe.closeWrite();
    ASSERT_TRUE(mStack.zorva()->SetAppFlag("pipe", hidl_handle()).isOk());
    EXPECT_TRUE(waitUntil([&] { return testsupport::seesEndOfFile(pipe.readFd()); },
                          std::chrono::seconds(20)));
    EXPECT_FALSE(lingering.socket.senderClosed()) << "the socket's close still waits";

    lingering.socket.reset();
    lingering.caller.join();
    expectIntactAndNoLeak();
}

// What an entry takes of the service's memory bound.
size_t entryCost(const std::string& name, const native_handle_t* handle) {
    return name.size() + 1 + zorva::V1_0::implementation::NameBTree::kBytesPerEntry +
           zorva::V1_0::implementation::footprintOf(handle);
}

// Entries of the most integers a handle may have (200,000 of them once grew the service by
// 813 MiB): once they would take more than the 64 MiB bound, each further store is refused and
// answered as a failed clone, the service stops growing, what was stored stays, and another
// process is answered. The bound holds names, integers and entries: the test knows where it falls.
TEST_F(HostilePeerTest, EntriesOfIntegersStopAtTheMemoryBound) {
    constexpr int kAttempts = 200000;
    constexpr int kPastTheBound = 64;  // refusals enough to see them all alike
    native_handle_t* handle = makeHandle({}, std::vector<int>(NATIVE_HANDLE_MAX_INTS, 9));
    native_handle_t* kept = makeHandle({mKept.get()}, {7});
    size_t used = entryCost(kKept, kept);
    native_handle_delete(kept);
    auto nameOf = [](int i) { return "e" + std::to_string(i); };
    int fitting = 0;
    while (fitting < kAttempts && used + entryCost(nameOf(fitting), handle) <=
                                          zorva::V1_0::implementation::Limits::kMemoryBytes) {
        used += entryCost(nameOf(fitting++), handle);
    }
    ASSERT_LT(fitting + kPastTheBound, kAttempts);

    const size_t before = residentKb(mStack.servicePid());
    for (int i = 0; i < fitting + kPastTheBound; ++i) {
        ASSERT_TRUE(mStack.zorva()->SetAppFlag(nameOf(i), hidl_handle(handle)).isOk()) << i;
    }
    const size_t after = residentKb(mStack.servicePid());
    native_handle_delete(handle);

    EXPECT_EQ(victim({"get", kKept}), 0);
    auto ints = [&](int i) {
        int found = -1;
        auto ret =
                mStack.zorva()->GetAppFlag(nameOf(i), [&](int32_t result, const hidl_handle& fd) {
                    found = result == 1 ? fd->numInts : 0;
                });
        return ret.isOk() ? found : -1;
    };
    EXPECT_EQ(ints(0), NATIVE_HANDLE_MAX_INTS);
    EXPECT_EQ(ints(fitting - 1), NATIVE_HANDLE_MAX_INTS);
    for (int i = fitting; i < fitting + kPastTheBound; ++i) EXPECT_EQ(ints(i), 0) << i;
    const std::string output = mStack.serviceOutput();
    EXPECT_EQ(testsupport::occurrences(output, "the entries would take more than 67108864 bytes"),
              static_cast<size_t>(kPastTheBound));
    if (kMemoryMeasurable) {
        // The bound, with room for the allocator's own overhead and the transport's buffers.
        EXPECT_LT(after, before + (80u << 10)) << before << " kB before, " << after << " kB after";
    }
    expectIntactAndNoLeak();
}

// A refused store of a 4 MiB name wrote the whole name to standard error. Its line there now
// shows the first 256 bytes and the size (the call line on standard output still shows the name
// whole, as it must), and another process is answered.
TEST_F(HostilePeerTest, ARefusedHugeNameTakesOneShortLineOnStandardError) {
    const std::string big(4u << 20, 'z');
    native_handle_t* handle = makeHandle({}, {1});
    size_t used = entryCost(kKept, handle);
    int stored = 0;
    for (; used + entryCost(big, handle) <= zorva::V1_0::implementation::Limits::kMemoryBytes;
         ++stored) {
        used += entryCost(big, handle);
        ASSERT_TRUE(mStack.zorva()
                            ->SetAppFlag(big + std::to_string(stored), hidl_handle(handle))
                            .isOk());
    }
    const std::string refused = big + std::to_string(stored);
    ASSERT_TRUE(mStack.zorva()->SetAppFlag(refused, hidl_handle(handle)).isOk());
    native_handle_delete(handle);
    EXPECT_EQ(victim({"get", kKept}), 0);

    std::ifstream output(mStack.runtimeDir() + "/../service.out");
    size_t errorLines = 0, longest = 0;
    std::string refusal;
    for (std::string line; std::getline(output, line);) {
        if (line.rfind("E ", 0) != 0) continue;
        ++errorLines;
        longest = std::max(longest, line.size());
        if (line.find(": setappflag: name ") != std::string::npos) refusal = line;
    }
    EXPECT_EQ(errorLines, 1u);
    EXPECT_LE(longest, 1024u);
    EXPECT_EQ(refusal.substr(0, 4096),
              "E android.hardware.zorva@1.0::Zorva: setappflag: name " + std::string(256, 'z') +
                      "... (" + std::to_string(refused.size()) +
                      " bytes): the entries would take more than 67108864 bytes, kept "
                      "what was stored");
    expectIntactAndNoLeak();
}

}  // namespace
}  // namespace reliability
