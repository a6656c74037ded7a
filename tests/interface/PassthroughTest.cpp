// SPDX-License-Identifier: Apache-2.0
// The same-process wrapper: event and trace order, the flag read twice, the one-way queue.
#include <android/hardware/zorva/1.0/BsZorva.h>
#include <android/hardware/zorva/1.0/implementation/Zorva.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "InterfaceTestSupport.h"
#include "Spawn.h"

using namespace zorva_test;
using ::android::sp;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;
using ::android::hardware::zorva::V1_0::BsZorva;
using ::android::hardware::zorva::V1_0::IZorva;
using ::android::hidl::base::V1_0::DebugInfo;

namespace {

// A gate that holds the one-way runner until the test opens it.
class Gate {
public:
    // Runs on the queue's thread. It reports its arrival first, and the wait then releases the
    // mutex so that the test can go on. The gate never closes again, so a task arriving after
    // open() passes straight through.
    void waitUntilOpen() {
        std::unique_lock<std::mutex> lock(mMutex);
        mEntered = true;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen; });
    }
    // Once this returns, the runner has taken the gate task off the queue and is held inside it.
    // Whatever is pushed next stays queued until open(), which is what lets the tests count tasks
    // and change settings in between.
    void waitUntilEntered() {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return mEntered; });
    }
    void open() {
        std::unique_lock<std::mutex> lock(mMutex);
        mOpen = true;
        // Both waits share one condition variable, so every waiter is woken and checks its own
        // flag.
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mEntered = false;
    bool mOpen = false;
};

struct NullRecipient : hidl_death_recipient {
    void serviceDied(uint64_t, const ::android::wp<::android::hidl::base::V1_0::IBase>&) override {}
};

// Callbacks, trace sections and the implementation all write to one journal, which makes their
// relative order comparable. The journal takes no lock, so a test that uses the queue waits for
// the runner, with drain() or otherwise, before it reads the lines. The journal is declared first
// because the other two members lead back to it.
class PassthroughTest : public ::testing::Test {
protected:
    void SetUp() override {
        gTraceJournal = &mJournal;
        setTraceTags(kHalTag);
        // Two callbacks are installed so that the expected sequences also show the order in which
        // the list is walked.
        InstrumentorAccess::set(*mWrapper, true,
                                {mJournal.callback("cb1"), mJournal.callback("cb2")});
    }
    // The trace pointer is global and would dangle once the fixture's journal is destroyed.
    void TearDown() override {
        setTraceTags(0);
        gTraceJournal = nullptr;
    }

    // Waits until every one-way task queued so far has run.
    void drain() {
        // One thread runs the tasks in order, so when this marker runs, those queued before it
        // have finished. The promise is shared because std::function needs a copyable callable and
        // a promise cannot be copied.
        auto done = std::make_shared<std::promise<void>>();
        ASSERT_TRUE(mWrapper->addOnewayTask([done] { done->set_value(); }).isOk());
        done->get_future().wait();
    }

    Journal mJournal;
    sp<FakeZorva> mImpl = new FakeZorva(&mJournal);
    sp<BsZorva> mWrapper = new BsZorva(mImpl);
};

// The entry vector holds the name and the handle, hence n=2; the method returns nothing, hence n=0
// at exit. The trace section closes before the exit callbacks run, and the callbacks keep their
// list order on both sides.
TEST_F(PassthroughTest, SetAppFlagEventsSurroundTheCall) {
    ASSERT_TRUE(mWrapper->SetAppFlag("flag", hidl_handle()).isOk());
    EXPECT_EQ((std::vector<std::string>{
                      "begin HIDL::IZorva::SetAppFlag::passthrough",
                      "cb1 PASSTHROUGH_ENTRY android.hardware.zorva/1.0/IZorva/SetAppFlag n=2",
                      "cb2 PASSTHROUGH_ENTRY android.hardware.zorva/1.0/IZorva/SetAppFlag n=2",
                      "impl SetAppFlag flag",
                      "end",
                      "cb1 PASSTHROUGH_EXIT android.hardware.zorva/1.0/IZorva/SetAppFlag n=0",
                      "cb2 PASSTHROUGH_EXIT android.hardware.zorva/1.0/IZorva/SetAppFlag n=0",
              }),
              mJournal.lines());
}

TEST_F(PassthroughTest, GetAppFlagExitPrecedesTheCallersCallback) {
    // The real implementation writes no journal lines of its own, so the sequence below has no
    // impl entry. For a name that was never set it answers 0 with an empty handle.
    sp<BsZorva> wrapper =
            new BsZorva(new ::android::hardware::zorva::V1_0::implementation::Zorva());
    InstrumentorAccess::set(*wrapper, true, {mJournal.callback("cb1")});
    int32_t seenResult = -1;
    bool seenEmpty = false;
    mJournal.inspector = [&](HidlInstrumentor::InstrumentationEvent event,
                             const std::vector<void*>& args) {
        // The entry vector has a single element here, so reading args[1] on that event would run
        // past its end.
        if (event != HidlInstrumentor::PASSTHROUGH_EXIT) return;
        // The vector holds pointers that are good only during the callback, so the values are
        // copied out now. They follow the order of the results: the integer, then the handle.
        seenResult = *static_cast<int32_t*>(args[0]);
        seenEmpty = static_cast<hidl_handle*>(args[1])->getNativeHandle() == nullptr;
    };
    ASSERT_TRUE(wrapper->GetAppFlag("never",
                                    [&](int32_t result, const hidl_handle& fd) {
                                        mJournal.add("caller cb " + std::to_string(result) +
                                                     (fd.getNativeHandle() == nullptr ? " empty"
                                                                                      : " handle"));
                                    })
                        .isOk());
    // The wrapper puts its own callback between the implementation and the caller. That callback
    // closes the section and reports the exit, and only then passes the results on.
    EXPECT_EQ((std::vector<std::string>{
                      "begin HIDL::IZorva::GetAppFlag::passthrough",
                      "cb1 PASSTHROUGH_ENTRY android.hardware.zorva/1.0/IZorva/GetAppFlag n=1",
                      "end",
                      "cb1 PASSTHROUGH_EXIT android.hardware.zorva/1.0/IZorva/GetAppFlag n=2",
                      "caller cb 0 empty",
              }),
              mJournal.lines());
    EXPECT_EQ(0, seenResult);
    EXPECT_TRUE(seenEmpty);
}

TEST_F(PassthroughTest, ACallbackNeverCalledLeavesTheExitUnrun) {
    // Answers with an error and leaves the callback alone, so the part of the wrapper that runs
    // inside that callback is not reached. The journal therefore stops at the impl line, while the
    // status still comes back with its code and message.
    mImpl->onGet = [](const hidl_string&, IZorva::GetAppFlag_cb) -> Return<void> {
        return Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, "no answer");
    };
    bool called = false;
    Return<void> ret =
            mWrapper->GetAppFlag("x", [&](int32_t, const hidl_handle&) { called = true; });
    EXPECT_EQ(Status::EX_ILLEGAL_STATE, ret.getStatus().exceptionCode());
    EXPECT_EQ("no answer", ret.getStatus().exceptionMessage());
    EXPECT_FALSE(called);
    EXPECT_EQ((std::vector<std::string>{
                      "begin HIDL::IZorva::GetAppFlag::passthrough",
                      "cb1 PASSTHROUGH_ENTRY android.hardware.zorva/1.0/IZorva/GetAppFlag n=1",
                      "cb2 PASSTHROUGH_ENTRY android.hardware.zorva/1.0/IZorva/GetAppFlag n=1",
                      "impl GetAppFlag x",
              }),
              mJournal.lines());
}

// Each base method: its label, its names, and the sizes of its entry and exit vectors.
TEST_F(PassthroughTest, BaseMethodsAreTracedUnderIZorvaAndReportedAsIBase) {
    InstrumentorAccess::set(*mWrapper, true, {mJournal.callback("cb")});
    const sp<hidl_death_recipient> recipient = new NullRecipient();
    // The counts are those of the method's arguments and results: linkToDeath takes a recipient
    // and a cookie and returns a bool, giving 2 and 1, while ping gives 0 and 0. Methods that
    // answer directly have no caller's callback, so their lambdas return the success or the bool
    // itself.
    struct Row {
        const char* method;
        std::function<bool(BsZorva&)> call;  // answers whether the caller's callback ran
        int entryArgs;
        int exitArgs;
    } rows[] = {
            {"interfaceChain",
             [](BsZorva& w) {
                 // Set only inside the callback and only for the right content, so false covers
                 // both a callback that did not run and a wrong answer.
                 bool ran = false;
                 EXPECT_TRUE(w.interfaceChain([&](const hidl_vec<hidl_string>& chain) {
                                  ran = chain.size() == 2 && chain[0] == IZorva::descriptor;
                              }).isOk());
                 return ran;
             },
             0, 1},
            {"debug", [](BsZorva& w) { return w.debug(hidl_handle(), {}).isOk(); }, 2, 0},
            {"interfaceDescriptor",
             [](BsZorva& w) {
                 bool ran = false;
                 EXPECT_TRUE(w.interfaceDescriptor([&](const hidl_string& d) {
                                  ran = d == IZorva::descriptor;
                              }).isOk());
                 return ran;
             },
             0, 1},
            {"getHashChain",
             [](BsZorva& w) {
                 bool ran = false;
                 EXPECT_TRUE(w.getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& h) {
                                  ran = h.size() == 2;
                              }).isOk());
                 return ran;
             },
             0, 1},
            {"linkToDeath",
             [&](BsZorva& w) { return static_cast<bool>(w.linkToDeath(recipient, 7)); }, 2, 1},
            {"ping", [](BsZorva& w) { return w.ping().isOk(); }, 0, 0},
            {"getDebugInfo",
             [](BsZorva& w) {
                 bool ran = false;
                 EXPECT_TRUE(w.getDebugInfo([&](const DebugInfo& info) {
                                  ran = info.pid == -1 && info.ptr == 0 &&
                                        info.arch == DebugInfo::Architecture::IS_64BIT;
                              }).isOk());
                 return ran;
             },
             0, 1},
            {"unlinkToDeath",
             [&](BsZorva& w) { return static_cast<bool>(w.unlinkToDeath(recipient)); }, 1, 1},
    };
    for (const Row& row : rows) {
        mJournal.clear();
        EXPECT_TRUE(row.call(*mWrapper)) << row.method;
        const std::string names = std::string("android.hidl.base/1.0/IBase/") + row.method;
        // FakeZorva does not override these methods, so no impl line stands between the entry and
        // the end of the section. The trace label names IZorva, the interface being wrapped, while
        // the event names IBase, where the method is declared.
        EXPECT_EQ((std::vector<std::string>{
                          std::string("begin HIDL::IZorva::") + row.method + "::passthrough",
                          "cb PASSTHROUGH_ENTRY " + names + " n=" + std::to_string(row.entryArgs),
                          "end",
                          "cb PASSTHROUGH_EXIT " + names + " n=" + std::to_string(row.exitArgs),
                  }),
                  mJournal.lines())
                << row.method;
    }
}

TEST_F(PassthroughTest, IsLocalAndSetHalInstrumentationStaysInTheWrapper) {
    EXPECT_FALSE(mWrapper->isRemote());
    EXPECT_TRUE(mWrapper->setHALInstrumentation().isOk());
    // FakeZorva would have written a line with this name if the call had been forwarded. An event
    // or a trace label for it would contain the name as well, so the search rules out all three.
    for (const std::string& line : mJournal.lines()) {
        EXPECT_EQ(std::string::npos, line.find("setHALInstrumentation")) << line;
    }
}

TEST_F(PassthroughTest, FlagSwitchedOnMidCallGivesAnExitWithoutEntry) {
    // Only the flag is cleared; both callbacks stay installed and can fire as soon as it is set
    // again.
    InstrumentorAccess::setEnabled(*mWrapper, false);
    // Runs between the wrapper's two readings of the flag: the entry has already been skipped, and
    // the exit finds the flag set.
    mImpl->onSet = [this](const hidl_string&, const hidl_handle&) {
        InstrumentorAccess::setEnabled(*mWrapper, true);
        return Void();
    };
    setTraceTags(0);
    ASSERT_TRUE(mWrapper->SetAppFlag("flag", hidl_handle()).isOk());
    EXPECT_EQ((std::vector<std::string>{
                      "impl SetAppFlag flag",
                      "cb1 PASSTHROUGH_EXIT android.hardware.zorva/1.0/IZorva/SetAppFlag n=0",
                      "cb2 PASSTHROUGH_EXIT android.hardware.zorva/1.0/IZorva/SetAppFlag n=0",
              }),
              mJournal.lines());
}

TEST_F(PassthroughTest, FailedBoolAnswerReachesTheCallerUnchanged) {
    // The failure carries no bool, so the wrapper has to hand back the whole Return. Building a
    // new one from its value would lose the status and the message.
    struct FailingLink : FakeZorva {
        using FakeZorva::FakeZorva;
        Return<bool> linkToDeath(const sp<hidl_death_recipient>&, uint64_t) override {
            return Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, "link refused");
        }
    };
    sp<BsZorva> wrapper = new BsZorva(new FailingLink(&mJournal));
    Return<bool> ret = wrapper->linkToDeath(new NullRecipient(), 1);
    EXPECT_FALSE(ret.isOk());
    EXPECT_EQ("link refused", ret.getStatus().exceptionMessage());
}

TEST_F(PassthroughTest, NotifyRunsOnTheQueueWithTheFlagsOfItsCreation) {
    Gate gate;
    // Holds the runner so that the notification is still waiting when the settings change.
    ASSERT_TRUE(mWrapper->addOnewayTask([&gate] { gate.waitUntilOpen(); }).isOk());
    gate.waitUntilEntered();
    ASSERT_TRUE(mWrapper->notifySyspropsChanged().isOk());
    // Reconfiguring after the call does not reach the queued task: it carries copies.
    InstrumentorAccess::set(*mWrapper, false, {});
    gate.open();
    // The notification was queued before the drain marker, so its lines are complete once this
    // returns.
    drain();
    EXPECT_EQ((std::vector<std::string>{
                      "begin HIDL::IZorva::notifySyspropsChanged::passthrough",
                      "cb1 PASSTHROUGH_ENTRY android.hidl.base/1.0/IBase/notifySyspropsChanged n=0",
                      "cb2 PASSTHROUGH_ENTRY android.hidl.base/1.0/IBase/notifySyspropsChanged n=0",
                      "impl notifySyspropsChanged",
                      "end",
                      "cb1 PASSTHROUGH_EXIT android.hidl.base/1.0/IBase/notifySyspropsChanged n=0",
                      "cb2 PASSTHROUGH_EXIT android.hidl.base/1.0/IBase/notifySyspropsChanged n=0",
              }),
              mJournal.lines());
}

TEST_F(PassthroughTest, TheOnewayQueueRefusesAtItsLimitUntilItDrains) {
    // With events and tracing off, only the implementation writes to the journal, which keeps the
    // count at the end simple.
    InstrumentorAccess::set(*mWrapper, false, {});
    setTraceTags(0);
    Gate gate;
    ASSERT_TRUE(mWrapper->addOnewayTask([&gate] { gate.waitUntilOpen(); }).isOk());
    gate.waitUntilEntered();
    auto last = std::make_shared<std::promise<void>>();
    // The gate task is already running and no longer takes a place. These 2999 and the marker
    // after them make 3000 waiting tasks, and the next push is refused.
    for (int i = 0; i < 2999; ++i) ASSERT_TRUE(mWrapper->addOnewayTask([] {}).isOk()) << i;
    ASSERT_TRUE(mWrapper->addOnewayTask([last] { last->set_value(); }).isOk());

    // The refusal is returned at once: the runner is still held, so a push that waited for room
    // would hang here.
    Return<void> refused = mWrapper->notifySyspropsChanged();
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(Status::EX_TRANSACTION_FAILED, refused.getStatus().exceptionCode());
    EXPECT_EQ("Passthrough oneway function queue exceeds maximum size.",
              refused.getStatus().exceptionMessage());

    gate.open();
    // The marker was the last task accepted, so nothing is left in the queue once it has run.
    last->get_future().wait();  // the queue has drained
    EXPECT_TRUE(mWrapper->notifySyspropsChanged().isOk());
    drain();
    int notified = 0;
    // Each comparison adds 0 or 1. Had the refused call been queued after all, the sum would be 2.
    for (const std::string& line : mJournal.lines())
        notified += line == "impl notifySyspropsChanged";
    EXPECT_EQ(1, notified) << "the refused call never reached the implementation";
}

// The refusals other than a full queue (above) say what happened, and queue nothing.
TEST_F(PassthroughTest, AnEmptyTaskIsRefusedAsSuch) {
    // nullptr becomes an empty std::function. Calling one throws, so it has to be turned away at
    // the push and not on the runner's thread.
    Return<void> refused = mWrapper->addOnewayTask(nullptr);
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(Status::EX_TRANSACTION_FAILED, refused.getStatus().exceptionCode());
    EXPECT_EQ("Passthrough oneway function is empty.", refused.getStatus().exceptionMessage());
    drain();  // the queue still works
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers map memory as they go, which the limit below would deny them.
constexpr char kWithoutThreadVariable[] = "ZORVA_TEST_ONEWAY_WITHOUT_THREAD";

// In a process of its own, before any thread (whose stack the C library would keep and reuse):
// with no address space left for a stack, the queue's thread cannot start at the first push.
int pushWithoutAThread() {
    // Built before the limit is set, so that its own memory is already there. The null journal is
    // never used, since no method of the implementation is called.
    sp<BsZorva> wrapper = new BsZorva(new FakeZorva(nullptr));
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    // The first number in statm is the size of the whole address space in pages, the same quantity
    // that RLIMIT_AS bounds.
    if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1) return 2;
    fclose(statm);
    // Leaves 1 MiB above the present size: with 5000 pages of 4096 bytes the limit is 20480000 +
    // 1048576 = 21528576 bytes. Small allocations still fit, a thread's stack does not.
    const rlim_t size = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (1 << 20);
    // The hard limit is lowered too, which an ordinary process cannot undo; another reason to do
    // this in a child.
    const rlimit limit{size, size};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    Return<void> refused = wrapper->addOnewayTask([] {});
    if (refused.isOk()) return 4;
    return refused.getStatus().exceptionMessage() ==
                           "Passthrough oneway function queue has no thread to run it."
                   ? 0
                   : 5;
}

// Initialised before main, so a child started with the variable set does its work here and never
// reaches the test runner. _exit does not flush the streams, hence the fflush first. It returns
// void, so the trailing 0 gives the expression its int value.
const int gWithoutThread = getenv(kWithoutThreadVariable) != nullptr
                                   ? (fflush(nullptr), _exit(pushWithoutAThread()), 0)
                                   : 0;

TEST(PassthroughQueueTest, AQueueWithoutAThreadSaysSo) {
    if (testsupport::underEmulator()) {
        GTEST_SKIP() << "the emulator maps memory as it goes, which the limit would deny it";
    }
    setenv(kWithoutThreadVariable, "1", 1);
    // Starts this same test program again; the variable in its environment is what sends it into
    // pushWithoutAThread.
    const pid_t child = testsupport::spawnProgram("/proc/self/exe");
    // Removed before the first assertion can leave the test, so that no later child takes the same
    // path.
    unsetenv(kWithoutThreadVariable);
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, testsupport::waitExitStatus(child))
            << "2: statm, 3: setrlimit, 4: queued, 5: message";
}
#endif

TEST_F(PassthroughTest, AQueuedTaskOutlivesItsWrapper) {
    Gate gate;
    ASSERT_TRUE(mWrapper->addOnewayTask([&gate] { gate.waitUntilOpen(); }).isOk());
    gate.waitUntilEntered();
    ASSERT_TRUE(mWrapper->notifySyspropsChanged().isOk());
    // A weak pointer lets the test watch the implementation without keeping it alive.
    const ::android::wp<FakeZorva> impl = mImpl;
    // The wrapper goes away while its notification is still queued, and the test gives up its own
    // reference to the implementation. What keeps the object alive after this is the task.
    mWrapper = nullptr;
    mImpl = nullptr;
    EXPECT_NE(nullptr, impl.promote()) << "the queued task keeps the implementation";
    gate.open();
    // drain() needs the wrapper, which is gone, so the test polls instead: up to 1000 pauses of 2
    // ms, about two seconds.
    for (int i = 0; i < 1000 && impl.promote() != nullptr; ++i) usleep(2000);
    EXPECT_EQ(nullptr, impl.promote()) << "and lets it go once it has run";
    // The last exit line shows that the task ran to its end with its own copies of the callbacks,
    // after the wrapper was released.
    EXPECT_EQ("cb2 PASSTHROUGH_EXIT android.hidl.base/1.0/IBase/notifySyspropsChanged n=0",
              mJournal.lines().back());
}

}  // namespace
