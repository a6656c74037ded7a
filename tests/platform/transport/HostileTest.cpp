// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "CpuTime.h"
#include "Limits.h"
#include "RawPeer.h"
#include "Resident.h"
#include "RunProgram.h"
#include "StopProcess.h"
#include "TestObjects.h"
#include "TestSupport.h"
#include "parcel/ParcelWire.h"
#include "transport/framing/EndpointName.h"
#include "transport/objects/Proxies.h"

namespace zorva_test {
namespace {

using namespace android;
using namespace android::hardware::details;

// Broken or hostile peers talk to a manager served by one thread: whatever they send, it must
// go on serving the others and keep no descriptor of theirs.
class HostileTest : public ManagerFixture {
protected:
    int managerThreads() const override { return 1; }

    void SetUp() override {
        ManagerFixture::SetUp();
        ASSERT_TRUE(stillServing());
        mManagerFds = countFds(mManagerPid);
    }

    bool stillServing() {
        Parcel request, reply;
        writeHeader(&request);
        return mManager->transact(kPing, request, &reply) == OK && reply.readInt32() == mManagerPid;
    }

    void expectNoLeakInManager() {
        EXPECT_TRUE(waitUntil([&] { return countFds(mManagerPid) == mManagerFds; }))
                << countFds(mManagerPid) << " descriptors open, " << mManagerFds << " before";
    }

    UniqueFd connect() { return rawConnect(runtimeDir(), kManagerEndpoint); }

    size_t mManagerFds = 0;
};

constexpr status_t kDropped = 1;  // the row expects the connection to be ended

struct HostileMessage {
    const char* guards;
    std::function<void(int fd)> send;
    status_t expected;  // a reply status, or kDropped
};

std::vector<uint8_t> storeWithoutDescriptors() {
    Parcel request;
    writeHeader(&request);
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = 0;
    request.writeNativeHandleNoDup(handle);
    native_handle_delete(handle);
    return body(Kind::kTransaction, 0, kStore, ParcelWire::bytes(request));
}

std::vector<uint8_t> bodyWithBinderNamed(const char* name) {
    std::vector<uint8_t> bytes = body(Kind::kTransaction, 0, kPing, {}, {{"p1-ok", 1}});
    memcpy(bytes.data() + 8, name, strlen(name) + 1);  // the table entry: id, then the name
    return bytes;
}

const std::vector<HostileMessage>& hostileMessages() {
    static const std::vector<HostileMessage> rows = {
            {"garbage instead of a chunk",
             [](int fd) {
                 uint8_t junk[10];
                 memset(junk, 0xab, sizeof(junk));
                 send(fd, junk, sizeof(junk), 0);
             },
             kDropped},
            {"a transaction before the hello", [](int fd) { sendBody(fd, pingBody()); }, kDropped},
            {"no hello at all (ended once kHelloMs have passed)", [](int) {}, kDropped},
            {"a hello naming another process's endpoint",
             [](int fd) { sendHello(fd, "p1-0123456789abcdef"); }, kDropped},
            {"a hello naming a path", [](int fd) { sendHello(fd, "../../tmp/x"); }, kDropped},
            {"a body whose trailer is broken",
             [](int fd) {
                 sendHello(fd);
                 sendBody(fd, std::vector<uint8_t>(48, 0));
             },
             kDropped},
            {"a binder table naming a path",
             [](int fd) {
                 sendHello(fd);
                 sendBody(fd, bodyWithBinderNamed("../x"));
             },
             kDropped},
            {"descriptors the chunk does not claim",
             [](int fd) {
                 sendHello(fd);
                 ChunkHeader header{kChunkMagic, 0, 4, 0};
                 uint8_t chunk[sizeof(header) + 4] = {};
                 memcpy(chunk, &header, sizeof(header));
                 sendChunk(fd, chunk, sizeof(chunk), 3);
             },
             kDropped},
            {"a reply nobody asked for",
             [](int fd) {
                 sendHello(fd);
                 sendBody(fd, body(Kind::kReply, 0, 0));
             },
             kDropped},
            {"a client that never reads its replies",
             [](int fd) {
                 sendHello(fd);
                 std::vector<uint8_t> ping = pingBody();
                 for (int i = 0; i < 4000; ++i) sendBody(fd, ping);
             },
             kDropped},
            {"a transaction to an object that does not exist",
             [](int fd) {
                 sendHello(fd);
                 sendBody(fd, body(Kind::kTransaction, 999, kPing));
             },
             kDropped},
            {"a native handle naming descriptors that did not arrive",
             [](int fd) {
                 sendHello(fd);
                 sendBody(fd, storeWithoutDescriptors());
             },
             BAD_VALUE},
            {"descriptors nothing in the message refers to",
             [](int fd) {
                 sendHello(fd);
                 sendBody(fd, pingBody(), 5);
             },
             OK},
            {"an acquire of an object that does not exist",
             [](int fd) {
                 sendHello(fd);
                 sendBody(fd, body(Kind::kAcquire, 77, 0));
             },
             kDropped},
            {"a release of the context object, which nobody holds",
             [](int fd) {
                 sendHello(fd);
                 sendBody(fd, body(Kind::kRelease, 0, 0));
             },
             kDropped},
            {"a release of a count never held",
             [](int fd) {
                 sendHello(fd);
                 sendBody(fd, body(Kind::kRelease, 3, 0));
             },
             kDropped},
            {"a drop of a reference never sent",
             [](int fd) {
                 sendHello(fd);
                 sendBody(fd, body(Kind::kDrop, 3, 0));
             },
             kDropped},
            {"a take of a reference never sent",
             [](int fd) {
                 sendHello(fd);
                 sendBody(fd, body(Kind::kTake, 3, 0));
             },
             kDropped},
    };
    return rows;
}

TEST_F(HostileTest, MalformedMessagesAreAnsweredOrDropped) {
    for (const HostileMessage& row : hostileMessages()) {
        SCOPED_TRACE(row.guards);
        UniqueFd fd = connect();
        ASSERT_TRUE(fd.ok());
        row.send(fd.get());
        if (row.expected == kDropped) {
            EXPECT_TRUE(droppedByPeer(fd.get()));
        } else {
            EXPECT_EQ(replyStatus(fd.get()), row.expected);
        }
        fd.reset();
        EXPECT_TRUE(stillServing());
    }
    expectNoLeakInManager();
}

TEST_F(HostileTest, MessageCutOffByAHangUpLeavesNothingBehind) {
    UniqueFd fd = connect();
    sendHello(fd.get());
    ChunkHeader header{kChunkMagic, 2, 100000, 4};
    ASSERT_TRUE(sendChunk(fd.get(), &header, sizeof(header), 2));
    EXPECT_TRUE(stillServing()) << "a half-sent message must not hold up the others";
    fd.reset();
    EXPECT_TRUE(stillServing());
    expectNoLeakInManager();
}

// Sends the chunks of most of a largest message, and stalls. False once the peer refused it.
bool sendMostOfALargestMessage(int fd) {
    std::vector<uint8_t> chunk(sizeof(ChunkHeader) + kChunkBytes, 0x5a);
    ChunkHeader header{kChunkMagic, 0, static_cast<uint32_t>(kMaxMessageBytes), 0};
    memcpy(chunk.data(), &header, sizeof(header));
    for (size_t sent = 0; sent + kChunkBytes < kMaxMessageBytes; sent += kChunkBytes) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 5000) != 1 || (p.revents & (POLLERR | POLLHUP)) ||
            send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) != ssize_t(chunk.size())) {
            return false;
        }
    }
    return true;
}

TEST_F(HostileTest, PartialMessagesMeetTheProcessBudgetTheirDeadlineAndGiveTheMemoryBack) {
    using testsupport::residentKb;
    const size_t before = residentKb(mManagerPid);
    // Twice what the process reassembles at once.
    const size_t peers = 2 * kMaxReassemblyBytes / kMaxMessageBytes;
    std::vector<UniqueFd> stalled;
    size_t refused = 0;
    for (size_t i = 0; i < peers; ++i) {
        UniqueFd fd = connect();
        sendHello(fd.get());
        if (sendMostOfALargestMessage(fd.get())) {
            stalled.push_back(std::move(fd));
        } else {
            ++refused;
            EXPECT_TRUE(droppedByPeer(fd.get()));
        }
    }
    EXPECT_GE(refused, peers / 2) << "the budget holds half of them at most";
    EXPECT_TRUE(stillServing()) << "small messages never meet the budget";
    const size_t peak = residentKb(mManagerPid);
    // Nobody sends the rest: each message ends with its connection at its deadline.
    for (UniqueFd& fd : stalled) EXPECT_TRUE(droppedByPeer(fd.get()));
    stalled.clear();
    EXPECT_TRUE(stillServing());
    expectNoLeakInManager();
    if (!testsupport::kMemoryMeasurable) return;
    EXPECT_LT(peak, before + (kMaxReassemblyBytes + (16u << 20)) / 1024);
    const size_t kept = 4 * 1024 + testsupport::emulatorKeepsKb();
    EXPECT_TRUE(waitUntil([&] { return residentKb(mManagerPid) < before + kept; },
                          std::chrono::seconds(10)))
            << residentKb(mManagerPid) << " kB resident, " << before << " kB before, " << peak
            << " kB at the peak";
}

// Whether the peer hung up, without reading what it sent.
bool hungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Peers that send requests without ever reading a reply, and connect again when dropped.
class NeverReadingCrowd {
public:
    NeverReadingCrowd(size_t peers, std::function<UniqueFd()> connect) {
        for (size_t i = 0; i < peers; ++i) {
            mPeers.emplace_back([this, connect] {
                const std::vector<uint8_t> ping = pingBody();
                while (!mStop) {
                    UniqueFd fd = connect();
                    sendHello(fd.get());
                    while (!mStop && !hungUp(fd.get())) {
                        sendMessage(fd.get(), ping.data(), ping.size(), nullptr, 0, 50);
                    }
                    mDropped += !mStop;
                }
            });
        }
    }
    ~NeverReadingCrowd() {
        mStop = true;
        for (std::thread& peer : mPeers) peer.join();
    }
    int dropped() const { return mDropped; }

private:
    std::atomic<bool> mStop{false};
    std::atomic<int> mDropped{0};
    std::vector<std::thread> mPeers;
};

TEST_F(HostileTest, NeverReadingCrowdCostsAWellBehavedClientNothing) {
    {
        NeverReadingCrowd crowd(50, [this] { return connect(); });
        int answered = 0;
        for (int call = 0; call < 300; ++call) answered += stillServing();
        EXPECT_EQ(answered, 300);
        // They cost a queue each until they are dropped for not reading; then they come back.
        EXPECT_TRUE(waitUntil([&] { return crowd.dropped() >= 50; }, std::chrono::seconds(20)));
        EXPECT_TRUE(stillServing());
    }
    expectNoLeakInManager();
}

// A kEcho request to the context object, for a reply of `size` bytes.
std::vector<uint8_t> echoBody(size_t size) {
    Parcel echo;
    writeHeader(&echo);
    std::vector<uint8_t> bytes(size, 0x33);
    size_t handle;
    echo.writeUint32(size);
    echo.writeBuffer(bytes.data(), bytes.size(), &handle);
    native_handle_t* empty = native_handle_create(0, 0);
    echo.writeNativeHandleNoDup(empty);
    native_handle_delete(empty);
    return body(Kind::kTransaction, 0, kEcho, ParcelWire::bytes(echo));
}

// A peer the manager has stopped serving (it does not read its replies, or a reply waits for
// room), that then hangs up or only half-closes: neither may keep the serving thread busy until
// the sweep comes round (its events are level-triggered).
TEST_F(HostileTest, StalledPeerThatHangsUpCostsNoServingTime) {
    struct Stall {
        const char* guards;
        std::vector<uint8_t> request;
        int count;
    };
    const Stall stalls[] = {
            {"requests sent without reading the replies", pingBody(), 4 * kRepliesPerReaderCheck},
            {"a reply larger than the socket holds", echoBody(1u << 20), 1},
    };
    struct Ending {
        const char* guards;
        std::function<void(UniqueFd&)> end;
    };
    const Ending endings[] = {
            {"a hang-up", [](UniqueFd& fd) { fd.reset(); }},
            {"a half-close", [](UniqueFd& fd) { shutdown(fd.get(), SHUT_WR); }},
    };
    using testsupport::cpuNs;
    const auto window = std::chrono::milliseconds(500);
    for (const Stall& stall : stalls) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(stall.guards) + ", then " + ending.guards);
            UniqueFd fd = connect();
            sendHello(fd.get());
            for (int i = 0; i < stall.count; ++i) sendBody(fd.get(), stall.request);
            // The manager has done what it will for this peer once it stays idle.
            ASSERT_TRUE(waitUntil([&] {
                const uint64_t before = cpuNs(mManagerPid);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return cpuNs(mManagerPid) - before < 1000000;
            }));
            ending.end(fd);
            const uint64_t before = cpuNs(mManagerPid);
            std::this_thread::sleep_for(window);
            const uint64_t busy = cpuNs(mManagerPid) - before;
            EXPECT_LT(busy, std::chrono::nanoseconds(window).count() / 4)
                    << busy / 1000 << " us of CPU in " << window.count() << " ms";
            EXPECT_TRUE(stillServing());
        }
    }
    expectNoLeakInManager();
}

// Peers that ask for a large reply each and never read it: their queued replies together stay
// within the process's budget, the ones over it are ended at once, and the rest after a stall.
TEST_F(HostileTest, UnreadLargeRepliesMeetTheProcessQueueBudget) {
    using testsupport::residentKb;
    constexpr size_t kReply = 1u << 20;
    const std::vector<uint8_t> request = echoBody(kReply);
    const size_t before = residentKb(mManagerPid);
    // Each queues what does not fit into its socket, most of its reply: more than the budget.
    const size_t peers = 2 * kMaxQueuedBytes / kReply;
    std::vector<UniqueFd> silent;
    for (size_t i = 0; i < peers; ++i) {
        silent.push_back(connect());
        sendHello(silent.back().get());
        sendBody(silent.back().get(), request);
    }
    EXPECT_TRUE(stillServing()) << "small calls go on meanwhile";
    const size_t peak = residentKb(mManagerPid);
    for (UniqueFd& fd : silent) {
        EXPECT_TRUE(waitUntil([&] { return hungUp(fd.get()); }, std::chrono::seconds(10)));
    }
    silent.clear();
    EXPECT_TRUE(stillServing());
    expectNoLeakInManager();
    if (!testsupport::kMemoryMeasurable) return;
    EXPECT_LT(peak, before + (kMaxQueuedBytes + kMaxReassemblyBytes + (16u << 20)) / 1024);
    const size_t kept = 4 * 1024 + testsupport::emulatorKeepsKb();
    EXPECT_TRUE(waitUntil([&] { return residentKb(mManagerPid) < before + kept; },
                          std::chrono::seconds(10)))
            << residentKb(mManagerPid) << " kB resident, " << before << " kB before, " << peak
            << " kB at the peak";
}

TEST_F(HostileTest, FloodOfConnectionsIsBoundedAndTheOthersStillServed) {
    std::vector<UniqueFd> flood;
    for (size_t i = 0; i < kMaxConnections + 20; ++i) {
        flood.push_back(connect());
        ASSERT_TRUE(flood.back().ok());
        sendHello(flood.back().get());
    }
    EXPECT_TRUE(stillServing());
    EXPECT_TRUE(droppedByPeer(flood.back().get())) << "connections over the bound are closed";
    flood.clear();
    EXPECT_TRUE(stillServing());
    expectNoLeakInManager();
}

// A listening endpoint nobody should reach; whether someone connected.
class Lure {
public:
    Lure() : mName("p" + std::to_string(getpid()) + "-lure") {
        mPath = runtimeDir() + "/" + mName;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, mPath.c_str(), sizeof(address.sun_path) - 1);
        mListener = UniqueFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        bind(mListener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(mListener.get(), 4);
    }
    ~Lure() { unlink(mPath.c_str()); }
    const std::string& name() const { return mName; }
    bool reached() const {
        UniqueFd accepted(accept(mListener.get(), nullptr, nullptr));
        return accepted.ok();
    }

private:
    std::string mName;
    std::string mPath;
    UniqueFd mListener;
};

// The receiver checks a whole message before it acts on it, and a reference in it stays a
// value until the reader asks for it: nobody connects to the endpoints it names.
TEST_F(HostileTest, ReferencesInAMessageMoveNothingUntilRead) {
    Lure lure;
    const std::vector<BinderRef> refs = {{lure.name(), 5}, {lure.name(), 6}};
    Parcel request;
    writeHeader(&request);
    UniqueFd fd = connect();
    sendHello(fd.get());
    sendBody(fd.get(), body(Kind::kTransaction, 0, kPing, ParcelWire::bytes(request), refs));
    EXPECT_EQ(replyStatus(fd.get()), OK) << "a ping reads no binder";
    sendBody(fd.get(), body(Kind::kTransaction, 999, kPing, ParcelWire::bytes(request), refs));
    EXPECT_TRUE(droppedByPeer(fd.get())) << "a transaction to an object it was not given";
    EXPECT_TRUE(stillServing());
    EXPECT_FALSE(lure.reached());
}

// The manager's object of kNewObject, which this process holds.
sp<IBinder> newObject(const sp<IBinder>& manager) {
    Parcel request, reply;
    writeHeader(&request);
    sp<IBinder> object;
    if (manager->transact(kNewObject, request, &reply) != OK) return nullptr;
    return reply.readStrongBinder(&object) == OK ? object : nullptr;
}

bool answers(const sp<IBinder>& object, pid_t pid) {
    Parcel request, reply;
    writeHeader(&request);
    return object->transact(kPing, request, &reply) == OK && reply.readInt32() == pid;
}

TEST_F(HostileTest, CountsOfAReferenceHeldByAnotherProcessEndOnlyTheForger) {
    sp<IBinder> object = newObject(mManager);
    ASSERT_NE(object, nullptr);
    const std::string id = std::to_string(ProxyTable::idOf(object->remoteBinder()));
    struct Forgery {
        const char* what;
        Kind kind;
    };
    const Forgery forgeries[] = {
            {"a drop, which once let the object go", Kind::kDrop},
            {"a release", Kind::kRelease},
            {"a take", Kind::kTake},
            {"an acquire", Kind::kAcquire},
    };
    for (const Forgery& forgery : forgeries) {
        SCOPED_TRACE(forgery.what);
        for (int i = 0; i < 3; ++i) {
            int kind = static_cast<int>(forgery.kind);
            EXPECT_EQ(waitHelper(spawnHelper({"forge", runtimeDir(), std::to_string(kind), id})),
                      0);
        }
        EXPECT_TRUE(answers(object, mManagerPid)) << "the object its holder was given lives";
    }
    EXPECT_TRUE(stillServing());
    object = nullptr;
    expectNoLeakInManager();
}

TEST_F(HostileTest, AcquireFloodMeetsItsOwnQuotaWhileOthersGoOn) {
    ASSERT_EQ(waitHelper(spawnHelper({"acquire-flood", runtimeDir()})), 0);
    // Its forwards stay counted until they expire; our references still come and go.
    for (int i = 0; i < 20; ++i) {
        sp<IBinder> object = newObject(mManager);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(answers(object, mManagerPid));
    }
    EXPECT_TRUE(stillServing());
}

// A caller learns how its call ended: a hang-up, a breach of the protocol by the server, and a
// limit of its own are told apart.
TEST(HostileServerTest, CallersAreToldHowTheirCallEnded) {
    struct Ending {
        const char* how;
        int exitStatus;  // the helper's code for the status its call got
    };
    const Ending endings[] = {
            {"hang-up", 10},      // DEAD_OBJECT
            {"garbage", 11},      // FAILED_TRANSACTION
            {"foreign-ref", 11},  // FAILED_TRANSACTION: it named an object of ours never sent
            {"no-room", 12},      // NO_MEMORY: no descriptors left for what the reply carried
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.how);
        EXPECT_EQ(waitHelper(spawnHelper({"raw-server", ending.how})), ending.exitStatus);
    }
}

TEST_F(HostileTest, ProcessOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    int status = waitHelper(spawnHelper({"as-nobody", runtimeDir()}));
    if (status == 3) GTEST_SKIP() << "could not become nobody here";
    EXPECT_EQ(status, 0) << "1: served, 2: could not connect";
    EXPECT_TRUE(stillServing());
    expectNoLeakInManager();
}

// The same manager with its standard error in a file, for the lines it writes about its peers.
class HostileLogTest : public HostileTest {
protected:
    void SetUp() override {
        mLog = runtimeDir() + "/manager.err";
        UniqueFd log(open(mLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        UniqueFd saved(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
        ASSERT_TRUE(log.ok() && saved.ok());
        dup2(log.get(), STDERR_FILENO);  // what the manager inherits
        HostileTest::SetUp();
        dup2(saved.get(), STDERR_FILENO);
    }
    void TearDown() override {
        HostileTest::TearDown();
        unlink(mLog.c_str());
    }

    std::string log() const {
        std::ifstream in(mLog);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string mLog;
};

// A transaction to an object the peer was not given is a breach, said in one line, while the
// peer is there. Queued behind a hang-up (what a process that was killed leaves, its references
// gone with its other connection) it ends the connection as a hang-up, and says nothing.
TEST_F(HostileLogTest, ATransactionLeftBehindAHangUpIsNoBreach) {
    const std::string breach = "a transaction to an object it was not given";
    const struct {
        const char* peer;
        bool hangsUp;
        size_t lines;
    } rows[] = {{"still there", false, 1}, {"hung up behind it", true, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.peer);
        const size_t before = testsupport::occurrences(log(), breach);
        // Stopped, the manager reads the transaction only once the peer has done all it does.
        ASSERT_TRUE(testsupport::stopProcess(mManagerPid));
        UniqueFd fd = connect();
        sendHello(fd.get());
        sendBody(fd.get(), body(Kind::kTransaction, 999, kPing));
        if (row.hangsUp) fd.reset();
        ASSERT_EQ(kill(mManagerPid, SIGCONT), 0);
        if (!row.hangsUp) {
            EXPECT_TRUE(droppedByPeer(fd.get()));
        }
        expectNoLeakInManager();  // the connection is closed: the transaction was read
        EXPECT_EQ(row.lines, testsupport::occurrences(log(), breach) - before) << log();
        EXPECT_TRUE(stillServing());
    }
}

}  // namespace
}  // namespace zorva_test
