// SPDX-License-Identifier: Apache-2.0
// The service program itself, with the service manager, across real processes.
#include <android/hardware/zorva/1.0/IZorva.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PipeProbe.h"
#include "TestRuntime.h"

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::zorva::V1_0::IZorva;
using ::android::hidl::base::V1_0::DebugInfo;
using ::android::hidl::base::V1_0::IBase;

namespace {

using testsupport::Pipe;
using testsupport::RunningProgram;
using testsupport::TestRuntime;

// What a program wrote to its standard output until it ended.
std::string allOutput(RunningProgram& program) {
    std::string out;
    for (std::string line; program.readLine(&line);) out += line + "\n";
    return out;
}

// Does a single read of at most 64 bytes, enough for the short texts used here. An empty result
// means end of file or an error; an empty pipe that still has a writer makes the read block
// instead.
std::string readSome(int fd) {
    char buffer[64];
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    return n > 0 ? std::string(buffer, n) : std::string();
}

// One runtime for the whole suite: a process keeps the runtime directory it first exported an
// object in (a notification listener here), as every process does.
class ServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sRuntime = new TestRuntime(); }
    static void TearDownTestSuite() {
        delete sRuntime;
        sRuntime = nullptr;
    }

    // Takes the banner off the output first, so that serviceLines and allOutput begin at the first
    // call's line. The banner does not prove registration, since the service prints it without a
    // manager too; a test must check the returned pointer.
    sp<IZorva> startService() {
        mService = sRuntime->start(SERVICE, {"ignored", "--args"});
        std::string banner;
        EXPECT_TRUE(mService->readLine(&banner));
        EXPECT_EQ("=== zorva ===start service", banner);
        return IZorva::getService("default");
    }
    // Runs the second client to completion: its output, and a failure if it did not exit 0.
    std::string peer(const std::vector<std::string>& args) {
        std::unique_ptr<RunningProgram> peer = sRuntime->start(PEER, args);
        const std::string out = allOutput(*peer);
        EXPECT_EQ(0, peer->wait()) << out << peer->errorOutput();
        return out;
    }
    // The service's next lines, as one text.
    std::string serviceLines(int count) {
        // The count is tested before the read, so once the wanted lines are in, no further read is
        // tried that could wait on a service with nothing more to print.
        std::string out;
        for (std::string line; count-- > 0 && mService->readLine(&line);) out += line + "\n";
        return out;
    }

    static TestRuntime* sRuntime;
    // GoogleTest builds a new fixture for each test, so this handle belongs to one test while the
    // runtime and its manager carry on. Assigning a new program in startService destroys the
    // previous handle.
    std::unique_ptr<RunningProgram> mService;
};

TestRuntime* ServiceTest::sRuntime = nullptr;

// The caller releases the result with native_handle_delete, which frees the memory but closes no
// descriptor, so the pipes passed in keep ownership of their ends. With no descriptors the first
// integer lands in data[0].
native_handle_t* makeHandle(std::vector<int> fds, std::vector<int> ints) {
    native_handle_t* native = native_handle_create(fds.size(), ints.size());
    for (size_t i = 0; i < fds.size(); ++i) native->data[i] = fds[i];
    for (size_t i = 0; i < ints.size(); ++i) native->data[fds.size() + i] = ints[i];
    return native;
}

TEST_F(ServiceTest, APipeStoredByOneProcessIsWrittenByAnother) {
    sp<IZorva> zorva = startService();
    ASSERT_NE(nullptr, zorva);
    EXPECT_TRUE(zorva->isRemote());

    Pipe first, second;
    native_handle_t* native = makeHandle({first.writeFd(), second.writeFd()}, {7, -1, 65536});
    ASSERT_TRUE(zorva->SetAppFlag("pipes", hidl_handle(native)).isOk());
    native_handle_delete(native);
    // From here the service's clone is what keeps the first pipe writable, so text that arrives
    // there came through the service, and closing the clone can give the reader an end of file.
    // The second pipe's write end stays open for the replacement handle below.
    first.closeWrite();

    EXPECT_EQ("result 1 fds 2 ints 7 -1 65536\n", peer({"get", "pipes"}));
    peer({"write", "pipes", "through the service", "second"});
    EXPECT_EQ("through the service", readSome(first.readFd()));
    EXPECT_EQ("second", readSome(second.readFd()));
    EXPECT_EQ("result 0 fds -1 ints\n", peer({"get", "never stored"}));

    // Replacing the name closes the service's clone of the first pipe: its reader sees the end.
    native_handle_t* replacement = makeHandle({second.writeFd()}, {});
    ASSERT_TRUE(zorva->SetAppFlag("pipes", hidl_handle(replacement)).isOk());
    native_handle_delete(replacement);
    EXPECT_EQ("", readSome(first.readFd())) << "end of file once the old clone is closed";

    // Seven lines: one for the first store, two for each of the two look-ups that find the name
    // (the peer's write also fetches it), one for the look-up that finds nothing, and one for the
    // replacing store. Descriptor numbers are the service's own, so the pattern accepts any.
    const std::string out = serviceLines(7);
    const std::regex expected(
            "setappflag: name pipes, fd [0-9]+\n"
            "getappflag: name pipes\ngetappflag: name pipes, fd [0-9]+\n"
            "getappflag: name pipes\ngetappflag: name pipes, fd [0-9]+\n"
            "getappflag: name never stored\n"
            "setappflag: name pipes, fd [0-9]+\n");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

TEST_F(ServiceTest, TheBaseOperationsAnswerRemotely) {
    sp<IZorva> zorva = startService();
    ASSERT_NE(nullptr, zorva);
    EXPECT_TRUE(zorva->ping().isOk());
    hidl_vec<hidl_string> chain;
    ASSERT_TRUE(zorva->interfaceChain([&](const hidl_vec<hidl_string>& c) { chain = c; }).isOk());
    EXPECT_EQ((hidl_vec<hidl_string>{IZorva::descriptor, IBase::descriptor}), chain);
    hidl_string descriptor;
    ASSERT_TRUE(zorva->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; }).isOk());
    EXPECT_EQ(hidl_string(IZorva::descriptor), descriptor);
    // The size is kept apart from the first hash because an empty chain would leave the preset
    // array untouched, and comparing the array alone could not tell the two cases apart.
    size_t hashes = 0;
    hidl_array<uint8_t, 32> own{};
    ASSERT_TRUE(zorva->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& h) {
                         hashes = h.size();
                         if (!h.size()) return;
                         own = h[0];
                     }).isOk());
    EXPECT_EQ(2u, hashes);
    EXPECT_EQ((hidl_array<uint8_t, 32>()), own);
    DebugInfo info{};
    ASSERT_TRUE(zorva->getDebugInfo([&](const DebugInfo& i) { info = i; }).isOk());
    EXPECT_EQ(-1, info.pid);
    EXPECT_EQ(0u, info.ptr);
    EXPECT_EQ(DebugInfo::Architecture::IS_64BIT, info.arch);
}

// The notice arrives on another thread than the test's, so the cookies are guarded by the mutex.
// waitFor checks the stored count rather than a bare wake-up, so a death reported before the wait
// begins still counts.
struct Recipient : hidl_death_recipient {
    void serviceDied(uint64_t cookie, const wp<IBase>&) override {
        std::unique_lock<std::mutex> lock(mutex);
        cookies.push_back(cookie);
        changed.notify_all();
    }
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return cookies.size() >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint64_t> cookies;
};

TEST_F(ServiceTest, KillingTheServiceTellsRecipientsAndFailsLaterCalls) {
    sp<IZorva> zorva = startService();
    ASSERT_NE(nullptr, zorva);
    sp<Recipient> recipient = new Recipient();
    ASSERT_TRUE(zorva->linkToDeath(recipient, 41));
    ASSERT_TRUE(zorva->linkToDeath(recipient, 42));
    ASSERT_TRUE(zorva->unlinkToDeath(recipient));  // the newer link goes

    mService->kill();
    ASSERT_TRUE(recipient->waitFor(1));
    // Both links used the same recipient, so the cookie is what tells them apart: 42 was unlinked
    // and 41 alone must be reported.
    EXPECT_EQ(std::vector<uint64_t>{41}, recipient->cookies);

    bool called = false;
    Return<void> ret = zorva->GetAppFlag("x", [&](int32_t, const hidl_handle&) { called = true; });
    // A call to a dead service fails as a transaction, not as an answer, and its callback is not
    // run. Code that takes results from the callback must therefore check the return value first.
    EXPECT_FALSE(ret.isOk());
    EXPECT_EQ(Status::EX_TRANSACTION_FAILED, ret.getStatus().exceptionCode());
    EXPECT_EQ(::android::DEAD_OBJECT, ret.getStatus().transactionError());
    EXPECT_FALSE(called);
    EXPECT_EQ(nullptr, IZorva::tryGetService("default")) << "the registration went with it";
}

// Waits until the manager has seen the killed service go, so that the next one's registration is
// the one a look-up finds.
bool registrationGone() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (IZorva::tryGetService("default") != nullptr) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The service ends only by a kill. A call's lines are written before its answer leaves, so a
// client that got its answer finds them complete in the output of a service killed right after.
TEST_F(ServiceTest, AKillRightAfterTheAnswerLosesNoLine) {
    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        sp<IZorva> zorva = startService();
        ASSERT_NE(nullptr, zorva);
        const std::string name = "round " + std::to_string(round);
        // The handle has no descriptors, so the round number sits in data[0], where the service's
        // line takes its fd value from. Round 7 therefore prints ", fd 7", and the expected text
        // can be compared exactly instead of by pattern.
        native_handle_t* native = makeHandle({}, {round});
        ASSERT_TRUE(zorva->SetAppFlag(name, hidl_handle(native)).isOk());
        native_handle_delete(native);
        int32_t found = -1;
        ASSERT_TRUE(zorva->GetAppFlag(name, [&](int32_t result, const hidl_handle&) {
                             found = result;
                         }).isOk());
        ASSERT_EQ(1, found);
        mService->kill();
        const std::string fd = ", fd " + std::to_string(round) + "\n";
        EXPECT_EQ("setappflag: name " + name + fd + "getappflag: name " + name +
                          "\ngetappflag: name " + name + fd,
                  allOutput(*mService))
                << "round " << round;
        ASSERT_TRUE(registrationGone());
    }
}

// Killed while four clients keep storing, the service has written the line of every store that
// was answered, each line whole.
TEST_F(ServiceTest, AKillUnderLoadLosesNoLineOfAnAnsweredCall) {
    constexpr int kThreads = 4;
    constexpr int kAnswersBeforeKill = 400;
    sp<IZorva> zorva = startService();
    ASSERT_NE(nullptr, zorva);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> answered;
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds because the threads are joined before those locals go out of
        // scope.
        clients.emplace_back([&, t] {
            native_handle_t* native = makeHandle({}, {t});
            for (int i = 0;; ++i) {
                const std::string name = "load " + std::to_string(t) + "-" + std::to_string(i);
                // The loop has no other exit: a client stops when its call fails, which the kill
                // brings about. A name is recorded only after a successful answer, so a store cut
                // off by the kill is never demanded of the output.
                if (!zorva->SetAppFlag(name, hidl_handle(native)).isOk()) break;
                std::lock_guard<std::mutex> lock(mutex);
                answered.push_back(name);
                changed.notify_all();
            }
            native_handle_delete(native);
        });
    }
    std::vector<std::string> answeredBeforeKill;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // This is an EXPECT so that a timeout still goes on to the kill and the joins. Returning
        // here would destroy joinable threads, which terminates the whole test program.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30),
                                     [&] { return answered.size() >= kAnswersBeforeKill; }));
        // The lock is held across the kill and the copy, so no client can record a name in between
        // and the copy holds only stores answered before the kill.
        mService->kill();
        answeredBeforeKill = answered;
    }
    for (std::thread& client : clients) client.join();

    std::set<std::string> written;
    const std::regex line("setappflag: name (load [0-9]+-[0-9]+), fd [0-9]+");
    // Reads what is left until the output ends. The whole line has to match, so a truncated or
    // interleaved one fails. Lines of stores whose answer was not recorded in time are accepted
    // too, as only the copied names are looked up.
    for (std::string text; mService->readLine(&text);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << "a cut or foreign line: " << text;
        written.insert(match[1]);
    }
    for (const std::string& name : answeredBeforeKill) {
        EXPECT_EQ(1u, written.count(name)) << "no line for the answered store of " << name;
    }
}

// The reader of the service's standard output goes away. The service used to die of SIGPIPE at
// its next line, and every stored handle with it; now it goes on answering, keeps what it stored,
// and says once on standard error that its lines are lost.
TEST_F(ServiceTest, TheServiceOutlivesTheReaderOfItsOutput) {
    sp<IZorva> zorva = startService();
    ASSERT_NE(nullptr, zorva);
    Pipe pipe;
    native_handle_t* native = makeHandle({pipe.writeFd()}, {3});
    ASSERT_TRUE(zorva->SetAppFlag("before", hidl_handle(native)).isOk());
    native_handle_delete(native);
    // With the local write end closed, the text read back at the end can only have passed through
    // the clone the service kept.
    pipe.closeWrite();
    mService->closeOutput();

    native = makeHandle({}, {4});
    // Each of these stores has a line to print after the reader has gone, so the service meets the
    // broken output repeatedly, not once. Reading back "after 9" then shows that the last of them
    // was kept as well.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(zorva->SetAppFlag("after " + std::to_string(i), hidl_handle(native)).isOk())
                << i;
    }
    native_handle_delete(native);
    EXPECT_EQ("result 1 fds 1 ints 3\n", peer({"get", "before"}));
    EXPECT_EQ("result 1 fds 0 ints 4\n", peer({"get", "after 9"}));
    peer({"write", "before", "still the stored pipe"});
    EXPECT_EQ("still the stored pipe", readSome(pipe.readFd()));
    EXPECT_TRUE(mService->running());
    // Comparing the entire error output, rather than searching it, is what proves that the message
    // appears once despite the many lost lines.
    EXPECT_EQ(
            "E android.hardware.zorva@1.0::Zorva: standard output does not take the call lines "
            "(Broken pipe); they are lost until it does\n",
            mService->errorOutput());
}

TEST(ServiceStartTest, WithoutAManagerOnlyTheBannerAndExitStatusOne) {
    // Uses a runtime of its own instead of the suite's shared one, which has a manager. The
    // service must give up by itself here, since the test sends no signal and waits for its exit
    // status.
    TestRuntime runtime(false /* withManager */);
    std::unique_ptr<RunningProgram> service = runtime.start(SERVICE);
    EXPECT_EQ(1, service->wait());
    EXPECT_EQ("=== zorva ===start service\n", allOutput(*service));
}

}  // namespace
