// SPDX-License-Identifier: Apache-2.0
// One process cannot lock the others out of the service manager or the zorva service: each
// attack below, by a process of the same user (quota_peer), is charged to that process, and
// another process that comes afterwards (the victim) is answered.
#include <android/hardware/zorva/1.0/IZorva.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Limits.h"
#include "LingeringSocket.h"
#include "RawPeer.h"
#include "Stack.h"
#include "StopProcess.h"
#include "TestRuntime.h"
#include "WireFormat.h"
#include "hwservicemanager/Limits.h"
#include "parcel/ParcelWire.h"
#include "transport/framing/EndpointName.h"

namespace reliability {
namespace {

using android::sp;
using android::hardware::hidl_handle;
using android::hardware::Parcel;
using android::hardware::details::ChunkHeader;
using android::hardware::details::kChunkMagic;
using android::hardware::details::Kind;
using android::hardware::details::kManagerEndpoint;
using android::hardware::details::kMaxConnections;
using android::hardware::details::kMaxConnectionsPerPeer;
using android::hardware::details::kMaxInFlightPerPeer;
using android::hardware::details::ParcelWire;
using android::hardware::details::UniqueFd;
using android::hardware::zorva::V1_0::IZorva;
using android::hidl::manager::implementation::kMaxRegistrationsPerProcess;
using testsupport::RunningProgram;
using namespace std::chrono_literals;

constexpr char kBanner[] = "=== zorva ===start service";

class OneProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mRuntime.ready());
        ASSERT_TRUE(startService());
    }

    // Starts the service, waits for its registration and stores the victim's entry.
    bool startService() {
        mService = mRuntime.start(ZORVA_SERVICE);
        if (!mService->waitForLine(kBanner) ||
            !waitUntil([&] { return registeredPid() == mService->pid(); }, 20s)) {
            return false;
        }
        mZorva = IZorva::tryGetService("default");
        UniqueFd kept(memfd_create("kept", MFD_CLOEXEC));
        native_handle_t* handle = makeHandle({kept.get()});
        const bool stored = mZorva != nullptr && mZorva->SetAppFlag("kept", handle).isOk();
        native_handle_delete(handle);
        return stored;
    }

    std::unique_ptr<RunningProgram> peer(const std::vector<std::string>& args) {
        return mRuntime.start(QUOTA_PEER, args);
    }

    // The number a peer's first line ends with ("kept 64"), or -1.
    static int lastNumber(RunningProgram* program) {
        std::string line;
        if (!program->readLine(&line, 60s)) return -1;
        const size_t space = line.rfind(' ');
        return space == std::string::npos ? -1 : atoi(line.c_str() + space + 1);
    }

    // Whether a process started now fetches "kept" from the service, each of its calls within
    // a deadline of its own.
    bool victimServed() {
        auto victim = peer({"victim"});
        const bool served = victim->wait(60s) == 0;
        if (!served) mVictimError = victim->errorOutput();
        return served;
    }

    testsupport::TestRuntime mRuntime;
    std::unique_ptr<RunningProgram> mService;
    sp<IZorva> mZorva;
    std::string mVictimError;
};

// Look-ups whose references are never taken over are charged to the process that made them,
// not to the manager that every look-up goes through; when it exits they go at once.
TEST_F(OneProcessTest, UntakenLookUpsCostOnlyTheirOwnProcess) {
    for (const char* ending : {"stay", "exit"}) {
        SCOPED_TRACE(ending);
        auto attacker = peer({"lookups", std::to_string(kMaxInFlightPerPeer + 76), ending});
        std::string line;
        ASSERT_TRUE(attacker->readLine(&line, 60s)) << attacker->errorOutput();
        EXPECT_EQ("answered " + std::to_string(kMaxInFlightPerPeer) + " refused 76", line)
                << "its own quota";
        if (std::string(ending) == "exit") {
            EXPECT_EQ(0, attacker->wait());
        }
        EXPECT_TRUE(victimServed()) << mVictimError;
    }
}

// A process that opens far more connections than its share, to the manager or to the service,
// keeps its share only.
TEST_F(OneProcessTest, OneProcessHoldsOnlyItsShareOfConnections) {
    for (const std::string& endpoint : {std::string(kManagerEndpoint), endpointOf(mZorva)}) {
        SCOPED_TRACE(endpoint);
        auto attacker = peer({"connect", endpoint, std::to_string(kMaxConnections + 88)});
        const int kept = lastNumber(attacker.get());
        EXPECT_GT(kept, 0) << attacker->errorOutput();
        EXPECT_LE(kept, static_cast<int>(kMaxConnectionsPerPeer));
        EXPECT_TRUE(victimServed()) << mVictimError;
    }
}

// Processes that fill the manager's connections between them, each leaving its sockets stored
// in the service when it exits, and one that stays with its share: once they are gone, the
// connections of those that left go first.
TEST_F(OneProcessTest, ConnectionsLeftBehindByProcessesThatAreGoneMakeWayForNewClients) {
    const size_t leavers = kMaxConnections / kMaxConnectionsPerPeer + 1;
    for (size_t i = 0; i < leavers; ++i) {
        // Its share, less the connections of its own look-up.
        auto leaver = peer(
                {"leave", std::to_string(kMaxConnectionsPerPeer - 2), "left" + std::to_string(i)});
        leaver->wait(60s);
    }
    // It takes whatever the last one's look-up left free.
    auto stayer = peer({"connect", kManagerEndpoint, std::to_string(kMaxConnectionsPerPeer)});
    EXPECT_GT(lastNumber(stayer.get()), 0);
    EXPECT_TRUE(waitUntil([&] { return victimServed(); }, 30s)) << mVictimError;
}

// A process hosts an endpoint that accepts and never reads, and asks the manager for listeners
// whose callbacks live there. With names the manager refuses it hears nothing from the manager;
// with names it takes, the manager's connection to it fills up and is ended. Look-ups by others
// are answered all along.
TEST_F(OneProcessTest, AProcessThatNeverReadsHoldsUpNoLookUp) {
    const struct {
        const char* names;
        bool reached;
    } rows[] = {{"invalid", false}, {"valid", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.names);
        auto attacker = peer({"lure", "400", row.names});
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(victimServed()) << i << ": " << mVictimError;
        std::string asked;
        ASSERT_TRUE(attacker->readLine(&asked, 60s)) << attacker->errorOutput();
        if (!row.reached) {
            EXPECT_EQ("asked 400, reached 0", asked);
            continue;
        }
        EXPECT_NE("asked 400, reached 0", asked);
        EXPECT_TRUE(attacker->waitForLine("link ended", 30s));
        EXPECT_TRUE(victimServed()) << mVictimError;
    }
}

// While the service is down, short-lived processes register the object of one that stays under
// names of their own and exit: the host's quota pays for them all, and the restarted service is
// registered again.
TEST_F(OneProcessTest, RegistrationsOfAnObjectCountForTheProcessThatHostsIt) {
    auto host = peer({"host", "shared"});
    ASSERT_TRUE(host->waitForLine("registered")) << host->errorOutput();
    mService.reset();
    ASSERT_TRUE(waitUntil([] { return registeredPid() == -1; }, 20s));
    int held = 0;
    for (int i = 0; i < 18; ++i) {
        auto squatter = peer({"squat", "shared", "128"});
        held += std::max(0, lastNumber(squatter.get()));
        squatter->wait();
    }
    // Each name counts once for each descriptor of its chain (two), as does the host's own.
    EXPECT_LE(2 * (held + 1), static_cast<int>(kMaxRegistrationsPerProcess));
    EXPECT_TRUE(startService()) << "the restarted service was not registered";
    EXPECT_TRUE(victimServed()) << mVictimError;
}

// Short-lived processes that register the manager's own object under names of their own are
// refused: such a registration would outlive them, charged to nobody alive.
TEST_F(OneProcessTest, NoOtherProcessRegistersTheManagersOwnObject) {
    for (int i = 0; i < 3; ++i) {
        auto squatter = peer({"squat-manager", "8"});
        EXPECT_EQ(0, lastNumber(squatter.get())) << squatter->errorOutput();
        squatter->wait();
    }
    EXPECT_TRUE(victimServed()) << mVictimError;
}

// What the service's transport lets go of itself (a descriptor no request claims, one sent with
// a hello, one of a message cut off by a hang-up, one still unread in a connection the service
// ends) is closed off its serving thread: a lingering socket whose sender closed its copy holds
// nobody up.
TEST_F(OneProcessTest, ALingeringSocketTheTransportLetsGoOfHoldsUpNobody) {
    const std::string endpoint = endpointOf(mZorva);
    Parcel fetch;
    fetch.writeInterfaceToken(IZorva::descriptor);
    android::hardware::zorva::V1_0::details::writeName(&fetch, "kept");
    const std::vector<uint8_t> request = zorva_test::body(
            Kind::kTransaction, objectIdOf(mZorva),
            android::hardware::zorva::V1_0::details::kGetAppFlagCode, ParcelWire::bytes(fetch));
    // Each sends the lingering socket; the test then closes its own copy, so that the service
    // holds its last reference (in flight, then received).
    enum class Reply { kNone, kOk, kRefused };
    struct Row {
        const char* how;
        void (*send)(int connection, int lingering, const std::vector<uint8_t>& request);
        Reply reply;
    };
    const Row rows[] = {
            {"with a request that claims no descriptor",
             [](int connection, int lingering, const std::vector<uint8_t>& bytes) {
                 zorva_test::sendHello(connection);
                 android::hardware::details::sendMessage(connection, bytes.data(), bytes.size(),
                                                         &lingering, 1, 1000);
             },
             Reply::kOk},
            {"with the hello",
             [](int connection, int lingering, const std::vector<uint8_t>&) {
                 const std::vector<uint8_t> hello = zorva_test::body(Kind::kHello, 0, 0);
                 android::hardware::details::sendMessage(connection, hello.data(), hello.size(),
                                                         &lingering, 1, 1000);
             },
             Reply::kNone},
            {"with a message cut off by a hang-up",
             [](int connection, int lingering, const std::vector<uint8_t>& bytes) {
                 zorva_test::sendHello(connection);
                 ChunkHeader header{kChunkMagic, 1, static_cast<uint32_t>(bytes.size()), 2};
                 std::vector<uint8_t> chunk(sizeof(header) + bytes.size() / 2);
                 memcpy(chunk.data(), &header, sizeof(header));
                 memcpy(chunk.data() + sizeof(header), bytes.data(), bytes.size() / 2);
                 zorva_test::sendChunkWith(connection, chunk.data(), chunk.size(), {lingering});
             },
             Reply::kNone},
            // The connection's last close drops what was never read, descriptors and all.
            {"unread behind a message that ends the connection",
             [](int connection, int lingering, const std::vector<uint8_t>& bytes) {
                 zorva_test::sendHello(connection);
                 const ChunkHeader garbage{~kChunkMagic, 1, 0, 0};
                 zorva_test::sendChunkWith(connection, &garbage, sizeof(garbage), {});
                 android::hardware::details::sendMessage(connection, bytes.data(), bytes.size(),
                                                         &lingering, 1, 1000);
             },
             Reply::kRefused},
    };
    const size_t baseline = settledFdCount(mService->pid());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        testsupport::LingeringSocket lingering;
        ASSERT_TRUE(lingering.ok());
        {
            UniqueFd connection = zorva_test::rawConnect(mRuntime.dir(), endpoint);
            ASSERT_TRUE(connection.ok());
            UniqueFd sender(lingering.releaseSender());
            // Stopped, the service cannot take and close its copy before the test's is gone: the
            // test's close is never the last one, which would wait for the receiver.
            ASSERT_TRUE(testsupport::stopProcess(mService->pid()));
            row.send(connection.get(), sender.get(), request);
            sender.reset();
            kill(mService->pid(), SIGCONT);
            if (row.reply == Reply::kOk) {
                EXPECT_EQ(android::OK, zorva_test::replyStatus(connection.get()));
            } else if (row.reply == Reply::kRefused) {
                EXPECT_NE(android::OK, zorva_test::replyStatus(connection.get()));
            }
        }
        EXPECT_TRUE(victimServed()) << mVictimError;
        lingering.reset();  // ends the close that waits
        EXPECT_TRUE(waitUntil([&] { return fdCount(mService->pid()) == baseline; }, 10s))
                << fdCount(mService->pid()) << " descriptors open in the service, " << baseline
                << " before";
    }
}

}  // namespace
}  // namespace reliability
