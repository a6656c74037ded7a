// SPDX-License-Identifier: Apache-2.0
// The service manager stays available whatever its peers do: silent and stopped peers, a
// second registration of a held name, a process at its quota, processes that come and go, and
// a restart of the manager itself. Every peer is a real process (manager_peer).
#include <dirent.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <android/hidl/base/1.0/IBase.h>
#include <gtest/gtest.h>
#include <hidl/ServiceManagement.h>
#include <hwbinder/IPCThreadState.h>

#include "FdCount.h"
#include "RunProgram.h"
#include "StopProcess.h"
#include "TestRuntime.h"
#include "TestThing.h"
#include "Wait.h"

namespace {

using ::android::sp;
using ::android::hidl::base::V1_0::DebugInfo;
using ::android::hidl::base::V1_0::IBase;
using testsupport::kTestThingDescriptor;
using testsupport::registrationLine;
using testsupport::RunningProgram;
using testsupport::waitUntil;
using namespace std::chrono_literals;

class ManagerAvailabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mRuntime.ready());
        // A manager that does not answer fails the call instead of hanging the test.
        ::android::hardware::IPCThreadState::self()->setCallTimeout(5000);
    }

    std::unique_ptr<RunningProgram> peer(const std::vector<std::string>& args,
                                         const std::string& firstLine) {
        auto program = mRuntime.start(MANAGER_PEER, args);
        EXPECT_TRUE(program->waitForLine(firstLine)) << args[0] << ": " << program->errorOutput();
        return program;
    }
    std::unique_ptr<RunningProgram> serve(const std::string& instance) {
        return peer({"serve", instance}, "registered");
    }
    std::unique_ptr<RunningProgram> listen(const std::string& instance) {
        return peer({"listen", kTestThingDescriptor, instance}, "listening");
    }

    // The pid of the process that serves the instance; -1 when none is registered.
    static int32_t servedBy(const std::string& instance) {
        sp<IBase> service = ::android::hardware::details::getRawServiceInternal(
                kTestThingDescriptor, instance, false, false);
        int32_t pid = -1;
        if (service != nullptr) {
            EXPECT_TRUE(
                    service->getDebugInfo([&](const DebugInfo& info) { pid = info.pid; }).isOk());
        }
        return pid;
    }

    // The endpoint sockets in the runtime directory.
    std::vector<std::string> socketFiles() const {
        std::vector<std::string> names;
        DIR* dir = opendir(mRuntime.dir().c_str());
        while (dir != nullptr) {
            dirent* entry = readdir(dir);
            if (entry == nullptr) break;
            if (entry->d_name[0] == 'p') names.push_back(entry->d_name);
        }
        if (dir != nullptr) closedir(dir);
        return names;
    }

    pid_t managerPid() { return mRuntime.manager()->pid(); }

    testsupport::TestRuntime mRuntime;
};

// Silent registrants (one of them stopped) keep as many requests pending as the manager lets
// them, and lookups of a stopped service keep four more pending; look-ups of another name,
// registrations of other names and lshal are answered all the same.
TEST_F(ManagerAvailabilityTest, SilentAndStoppedPeersHoldUpOnlyTheirOwnRequests) {
    auto other = serve("other");
    auto stopped = serve("stopped");
    ASSERT_TRUE(testsupport::stopProcess(stopped->pid()));
    auto looker = peer({"look", "stopped", "4"}, "looking");
    std::vector<std::unique_ptr<RunningProgram>> silent;
    for (int i = 0; i < 4; ++i)
        silent.push_back(peer({"silent", "s" + std::to_string(i)}, "asked"));
    ASSERT_TRUE(testsupport::stopProcess(silent[0]->pid()));

    for (int round = 0; round < 10; ++round) {
        EXPECT_EQ(other->pid(), servedBy("other")) << "round " << round;
    }
    for (int i = 0; i < 3; ++i) {
        auto late = serve("late" + std::to_string(i));
        EXPECT_EQ(late->pid(), servedBy("late" + std::to_string(i)));
    }
    auto table = testsupport::runProgram(testsupport::lshalPath(), {}, mRuntime.environment());
    EXPECT_EQ(0, table.exitCode);
    EXPECT_EQ(other->pid(), testsupport::lshalPid(table.output, kTestThingDescriptor, "other"))
            << table.output;
    // Their requests beyond their quota were refused at once, with the reason; they never got
    // their names, and the manager is still the one that started.
    EXPECT_TRUE(waitUntil(
            [&] {
                return silent[1]->errorOutput().find(
                               "too many requests wait on other processes (pid " +
                               std::to_string(silent[1]->pid())) != std::string::npos;
            },
            10s))
            << silent[1]->errorOutput();
    EXPECT_EQ(-1, servedBy("s1"));
    EXPECT_TRUE(mRuntime.manager()->running());
}

// A second registration of a held name, after the holder did whatever the case says.
TEST_F(ManagerAvailabilityTest, AnInstanceHasOneOwnerWhileItAnswers) {
    enum class Holder { kLive, kKilled, kStopped };
    // A newcomer of a derived interface holds the held one too: it is refused just the same.
    const std::vector<std::string> derived{"test.zorva.manager@1.1::ITestThing",
                                           kTestThingDescriptor, IBase::descriptor};
    const struct {
        const char* what;
        Holder holder;
        bool accepted;
        std::vector<std::string> chain;  // of the newcomer; empty: the holder's
    } cases[] = {
            {"live holder: refused", Holder::kLive, false, {}},
            {"live holder, derived newcomer: refused", Holder::kLive, false, derived},
            {"killed holder: taken", Holder::kKilled, true, {}},
            {"stopped holder: replaced", Holder::kStopped, true, {}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string instance = "held" + std::to_string(index++);
        auto listener = listen(instance);
        auto first = serve(instance);
        ASSERT_TRUE(listener->waitForLine(registrationLine(instance, false)));
        const pid_t firstPid = first->pid();
        if (c.holder == Holder::kKilled) first->kill(SIGKILL);
        if (c.holder == Holder::kStopped) {
            ASSERT_TRUE(testsupport::stopProcess(firstPid));
        }

        std::vector<std::string> args{"serve", instance};
        args.insert(args.end(), c.chain.begin(), c.chain.end());
        auto second = mRuntime.start(MANAGER_PEER, args);
        std::string line;
        ASSERT_TRUE(second->readLine(&line)) << second->errorOutput();
        if (c.accepted) {
            EXPECT_EQ("registered", line);
            EXPECT_TRUE(listener->waitForLine(registrationLine(instance, false)));
            EXPECT_EQ(second->pid(), servedBy(instance));
            continue;
        }
        EXPECT_EQ("refused", line);
        EXPECT_EQ(3, second->wait());
        // One line of the platform's log says what is held, and by whom.
        const std::string held = std::string(kTestThingDescriptor) + "/" + instance +
                                 " is held by pid " + std::to_string(firstPid);
        EXPECT_NE(std::string::npos, second->errorOutput().find(held)) << second->errorOutput();
        EXPECT_EQ(firstPid, servedBy(instance));
        EXPECT_FALSE(listener->readLine(&line, 200ms)) << "announced: " << line;
    }
}

TEST_F(ManagerAvailabilityTest, AProcessMayReplaceItsOwnRegistration) {
    auto listener = listen("own");
    auto twice = peer({"serve-twice", "own"}, "registered");
    EXPECT_TRUE(twice->waitForLine("registered")) << twice->errorOutput();
    EXPECT_TRUE(listener->waitForLine(registrationLine("own", false)));
    EXPECT_TRUE(listener->waitForLine(registrationLine("own", false)));
    EXPECT_EQ(twice->pid(), servedBy("own"));
}

// One process fills its quota; another is served as before.
TEST_F(ManagerAvailabilityTest, AProcessAtItsQuotaIsRefusedAndOthersAreServed) {
    const struct {
        const char* kind;
        int held;  // a thing is registered under its own descriptor and IBase's: two a name
        const char* refusal;
    } cases[] = {
            {"services", 128, "holds its quota of 256 registrations"},
            {"listeners", 256, "holds its quota of 256 listeners"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto filler = peer({"fill", c.kind, "1000"}, "held " + std::to_string(c.held));
        std::string refusal;
        ASSERT_TRUE(filler->readLine(&refusal));
        EXPECT_NE(std::string::npos, refusal.find(c.refusal)) << refusal;
        auto listener = listen("i0");
        auto served = serve("fresh" + std::string(c.kind));
        EXPECT_EQ(served->pid(), servedBy("fresh" + std::string(c.kind)));
    }
}

// Registrants and listeners that were looked up and notified, then killed: the manager gives
// back every descriptor it took for them and removes the sockets they left.
TEST_F(ManagerAvailabilityTest, ProcessesThatWentLeaveNothingInTheManager) {
    const size_t socketsBefore = socketFiles().size();
    auto comeAndGo = [&](int peersOfEachKind) {
        std::vector<std::unique_ptr<RunningProgram>> peers;
        for (int i = 0; i < peersOfEachKind; ++i) {
            const std::string instance = "g" + std::to_string(i);
            peers.push_back(listen(instance));
            peers.push_back(serve(instance));
            EXPECT_EQ(peers.back()->pid(), servedBy(instance));
        }
        for (auto& p : peers) p->kill(SIGKILL);
        EXPECT_TRUE(waitUntil([&] { return socketFiles().size() == socketsBefore; }, 10s))
                << socketFiles().size() << " sockets, " << socketsBefore << " before";
    };
    // The first peers make the manager set up what it keeps for good (its watch of peers).
    comeAndGo(1);
    // Their socket files go before the manager has closed all it held for them, later on a busy
    // machine: the baseline is the count once it has settled, and the sixteen after it must
    // leave at most that (each would leave more).
    const size_t baseline = testsupport::settledFdCount(managerPid());
    for (int round = 0; round < 2; ++round) comeAndGo(4);
    EXPECT_TRUE(waitUntil([&] { return testsupport::openFdCount(managerPid()) <= baseline; }, 10s))
            << testsupport::openFdCount(managerPid()) << " descriptors, " << baseline << " before";
    EXPECT_EQ(-1, servedBy("g0"));
}

// What processes left while no manager ran is removed when the next one starts.
TEST_F(ManagerAvailabilityTest, AManagerRemovesAtItsStartTheSocketsOfTheGone) {
    auto server = serve("default");
    mRuntime.stopManager();
    server->kill(SIGKILL);
    ASSERT_EQ(1u, socketFiles().size());
    ASSERT_TRUE(mRuntime.startManager());
    EXPECT_TRUE(waitUntil([&] { return socketFiles().empty(); }, 10s)) << socketFiles().size();
}

TEST_F(ManagerAvailabilityTest, RegistrationsAndListenersOutliveARestartOfTheManager) {
    auto listener = listen("default");
    auto server = serve("default");
    ASSERT_TRUE(listener->waitForLine(registrationLine("default", false)));

    mRuntime.stopManager();
    ASSERT_TRUE(mRuntime.startManager());
    EXPECT_TRUE(waitUntil([&] { return servedBy("default") == server->pid(); }, 10s));
    // The listener was armed again: it hears of the registration made again, as new or as
    // preexisting, whichever of the two processes told the new manager first.
    std::string line;
    EXPECT_TRUE(listener->readLine(&line)) << listener->errorOutput();
    const std::string announced = registrationLine("default", false);
    EXPECT_EQ(0u, line.rfind(announced.substr(0, announced.size() - 1), 0)) << line;
    auto table = testsupport::runProgram(testsupport::lshalPath(), {}, mRuntime.environment());
    EXPECT_EQ(server->pid(), testsupport::lshalPid(table.output, kTestThingDescriptor, "default"))
            << table.output;
    // Said once what it waited for.
    EXPECT_EQ(1u, testsupport::occurrences(server->errorOutput(),
                                           "waiting for a new one to register 1 services"))
            << server->errorOutput();
}

}  // namespace
