// SPDX-License-Identifier: Apache-2.0
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "StopProcess.h"
#include "TestObjects.h"
#include "TestSupport.h"

namespace zorva_test {
namespace {

using android::DEAD_OBJECT;
using android::INVALID_OPERATION;
using android::NAME_NOT_FOUND;
using android::OK;
using android::wp;
using android::hardware::IPCThreadState;

// Calls here go through mManager to an object in another process, served by four threads unless
// managerThreads() is overridden. The load test lives in a method of the fixture so that a derived
// fixture can run the same load against a differently sized manager.
class TransportTest : public ManagerFixture {
protected:
    // The header is written first and args appends after it, so the handler reads the arguments in
    // the order args wrote them. An empty args gives a request of only the header. The reply
    // parcel belongs to the caller and owns what arrived in it, so pointers read out of it last
    // only as long as it does.
    status_t call(uint32_t code, Parcel* reply, const std::function<void(Parcel*)>& args = {}) {
        Parcel request;
        writeHeader(&request);
        if (args) args(&request);
        return mManager->transact(code, request, reply);
    }
    // The handle stays the caller's: after the call it still has to be closed where it owns its
    // descriptors, and deleted.
    status_t store(const native_handle_t* handle) {
        Parcel reply;
        return call(kStore, &reply, [&](Parcel* p) { p->writeNativeHandleNoDup(handle); });
    }
    // Eight threads here and three helper processes call at once; each gets its own answers.
    void callFromManyThreadsAndProcesses() {
        std::vector<pid_t> helpers;
        // The helpers start before the threads so that both loads overlap: 3 × 200 calls from
        // processes and 8 × 100 from threads, 1400 in all.
        for (int i = 0; i < 3; ++i) helpers.push_back(spawnHelper({"ping", "200"}));
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 100; ++i) {
                    Parcel reply;
                    // A failed call counts once and its reply is not read, because the || stops at
                    // the status. Failures go into an atomic since eight threads add to it at
                    // once.
                    if (call(kPing, &reply) != OK || reply.readInt32() != mManagerPid) failures++;
                }
            });
        }
        // The threads capture locals by reference, so they must be joined before this method
        // returns, and before failures is compared.
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(failures, 0);
        for (pid_t helper : helpers) EXPECT_EQ(waitHelper(helper), 0);
    }
};

// This is a plain TEST without the manager fixture, so it starts no manager of its own.
TEST(TransportNoManagerTest, ContextObjectIsNullAtOnceWhenNothingListens) {
    EXPECT_EQ(android::hardware::ProcessState::self()->getContextObject(nullptr), nullptr);
}

TEST_F(TransportTest, PipeStoredByOneProcessIsWrittenByAnother) {
    // Counted before the pipe exists, so the final check covers both ends of it: closing the
    // handle gives up the write end, and the last close gives up the read end.
    size_t fdsBefore = countFds(getpid());
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // One descriptor and one integer: descriptors come first in data, so data[0] is the write end
    // and data[1] is the plain number 42.
    native_handle_t* handle = native_handle_create(1, 1);
    handle->data[0] = fds[1];
    handle->data[1] = 42;
    ASSERT_EQ(store(handle), OK);
    native_handle_close(handle);  // only the manager's copy of the write end is left
    native_handle_delete(handle);

    ASSERT_EQ(waitHelper(spawnHelper({"fetch-write", "zorva"})), 0);
    // The helper has exited with success by now, so the five bytes are already in the pipe. The
    // sixth byte stays zero and ends the string.
    char text[6] = {};
    ASSERT_EQ(read(fds[0], text, 5), 5);
    EXPECT_STREQ(text, "zorva");
    close(fds[0]);
    EXPECT_EQ(countFds(getpid()), fdsBefore);
}

TEST_F(TransportTest, FetchedDescriptorIsTheSameFile) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = fileno(file);
    ASSERT_EQ(store(handle), OK);
    // Deleting frees only the handle structure. The descriptor still belongs to file, which the
    // comparison below needs open.
    native_handle_delete(handle);
    // Taken with file still open and the store call finished, so a difference at the end can come
    // only from the fetch.
    size_t fdsBefore = countFds(getpid());
    {
        Parcel reply;
        ASSERT_EQ(call(kFetch, &reply), OK);
        const native_handle_t* fetched;
        ASSERT_EQ(reply.readNativeHandleNoDup(&fetched), OK);
        ASSERT_EQ(fetched->numFds, 1);
        struct stat mine, theirs;
        ASSERT_EQ(fstat(fileno(file), &mine), 0);
        ASSERT_EQ(fstat(fetched->data[0], &theirs), 0);
        // Device and inode together identify a file. The descriptor number must differ because the
        // original is still open in this process, so a received duplicate has to get another
        // number.
        EXPECT_EQ(mine.st_dev, theirs.st_dev);
        EXPECT_EQ(mine.st_ino, theirs.st_ino);
        EXPECT_NE(fetched->data[0], fileno(file));
    }
    EXPECT_EQ(countFds(getpid()), fdsBefore) << "the reply parcel closes what it received";
    fclose(file);
}

TEST_F(TransportTest, MegabyteAndFullNativeHandleCrossIntact) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // The first 1024 entries are duplicates of the pipe's write end and the next 1024 are
    // integers, for example data[1025] = 7. While the echo is alive this process holds both sets
    // of 1024 descriptors.
    native_handle_t* handle = native_handle_create(1024, 1024);
    for (int i = 0; i < 1024; ++i) {
        handle->data[i] = fcntl(fds[1], F_DUPFD_CLOEXEC, 0);
        ASSERT_GE(handle->data[i], 0);
        handle->data[1024 + i] = i * 7;
    }
    std::vector<uint8_t> bytes(1u << 20);
    // The pattern runs 7, 38, 69 and so on modulo 256, and repeats after 256 bytes. Data shifted
    // by less than that would therefore fail the comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    // The 1024 duplicates are already in this count, so the reply must add exactly 1024 more and
    // its end must take exactly those away.
    size_t fdsBefore = countFds(getpid());
    {
        Parcel reply;
        ASSERT_EQ(call(kEcho, &reply,
                       [&](Parcel* p) {
                           size_t h;
                           // The size goes ahead of the buffer because the reader needs it to ask
                           // for the buffer. The reads below follow the same order: size, buffer,
                           // handle.
                           p->writeUint32(bytes.size());
                           p->writeBuffer(bytes.data(), bytes.size(), &h);
                           p->writeNativeHandleNoDup(handle);
                       }),
                  OK);
        uint32_t size;
        size_t h;
        const void* echoed;
        const native_handle_t* back;
        ASSERT_EQ(reply.readUint32(&size), OK);
        ASSERT_EQ(reply.readBuffer(size, &h, &echoed), OK);
        ASSERT_EQ(size, bytes.size());
        EXPECT_EQ(memcmp(echoed, bytes.data(), bytes.size()), 0);
        ASSERT_EQ(reply.readNativeHandleNoDup(&back), OK);
        ASSERT_EQ(back->numFds, 1024);
        ASSERT_EQ(back->numInts, 1024);
        struct stat pipeStat, last;
        fstat(fds[1], &pipeStat);
        // The last descriptor is compared by inode, and one from the middle is tried by sending a
        // byte through it to our read end. An array cut short or filled with other files would
        // fail one of the two.
        ASSERT_EQ(fstat(back->data[1023], &last), 0);
        EXPECT_EQ(last.st_ino, pipeStat.st_ino);
        EXPECT_EQ(memcmp(back->data + 1024, handle->data + 1024, 1024 * sizeof(int)), 0);
        ASSERT_EQ(write(back->data[500], "x", 1), 1);
        char x;
        EXPECT_EQ(read(fds[0], &x, 1), 1);
        EXPECT_EQ(countFds(getpid()), fdsBefore + 1024);
    }
    EXPECT_EQ(countFds(getpid()), fdsBefore);
    // This closes the 1024 duplicates. The original write end is not in the handle and is closed
    // separately below.
    native_handle_close(handle);
    native_handle_delete(handle);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(TransportTest, DeathNoticesReachEveryLinkedRecipientOnce) {
    sp<DeathCounter> second = new DeathCounter();
    sp<DeathCounter> unlinked = new DeathCounter();
    sp<DeathCounter> ofOther = new DeathCounter();
    Parcel created;
    sp<IBinder> other;
    ASSERT_EQ(call(kNewObject, &created), OK);
    ASSERT_EQ(created.readStrongBinder(&other), OK);
    ASSERT_EQ(other->linkToDeath(ofOther), OK);
    int cookie;
    // Only the address of cookie matters: it tells registrations apart, and its value is never
    // read. The same address serves two recipients, so unlinking has to match the recipient as
    // well.
    ASSERT_EQ(mManager->linkToDeath(second, &cookie), OK);
    ASSERT_EQ(mManager->linkToDeath(unlinked, &cookie), OK);
    EXPECT_EQ(mManager->unlinkToDeath(unlinked, nullptr), NAME_NOT_FOUND) << "cookie must match";
    wp<IBinder::DeathRecipient> out;
    // The removed recipient is handed back through out. The repeated unlink below then finds
    // nothing, because this one took the entry away.
    EXPECT_EQ(mManager->unlinkToDeath(unlinked, &cookie, 0, &out), OK);
    EXPECT_EQ(out, unlinked);
    EXPECT_EQ(mManager->unlinkToDeath(unlinked, &cookie), NAME_NOT_FOUND);

    killManager();
    ASSERT_TRUE(second->waitForDeaths(1));
    EXPECT_EQ(second->lastWho().promote(), mManager);
    ASSERT_TRUE(ofOther->waitForDeaths(1)) << "every object of the process is dead";
    EXPECT_EQ(ofOther->lastWho().promote(), other);
    // Checked once the two expected notices have arrived, so the manager's death is known to have
    // been noticed by then.
    EXPECT_EQ(unlinked->deaths(), 0);
    Parcel reply;
    EXPECT_EQ(call(kPing, &reply), DEAD_OBJECT);
    EXPECT_EQ(mManager->linkToDeath(new DeathCounter()), DEAD_OBJECT);
    // The counts are read again after a failed call and a refused link on the dead proxy: neither
    // may bring a second notice.
    EXPECT_EQ(second->deaths(), 1);
    EXPECT_EQ(mDeaths->deaths(), 1);
}

TEST_F(TransportTest, StatusesReachTheCallerAndCallbacksRunOnce) {
    Parcel request, reply;
    writeHeader(&request);
    int calls = 0;
    // A handler that fails has no reply to hand over, so the callback must stay unrun and only the
    // status comes back.
    EXPECT_EQ(mManager->transact(kFail, request, &reply, 0, [&](Parcel&) { ++calls; }),
              INVALID_OPERATION);
    EXPECT_EQ(calls, 0);
    int32_t pid = 0;
    // With a null reply the answer can be seen only inside the callback. The request can be sent
    // repeatedly because transact leaves it unchanged.
    EXPECT_EQ(mManager->transact(kPing, request, nullptr, 0,
                                 [&](Parcel& r) {
                                     ++calls;
                                     pid = r.readInt32();
                                 }),
              OK);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pid, mManagerPid);
    EXPECT_EQ(mManager->transact(kPing, request, nullptr, IBinder::FLAG_ONEWAY), OK);
    Parcel oversized;
    writeHeader(&oversized);
    // Nine mebibytes are more than one transaction may carry. The call must be refused with a
    // status, and the kCaller call after it must still get through.
    std::vector<uint8_t> bytes(9u << 20);
    size_t handle;
    oversized.writeBuffer(bytes.data(), bytes.size(), &handle);
    EXPECT_EQ(mManager->transact(kPing, oversized, &reply), android::FAILED_TRANSACTION);
    Parcel caller;
    ASSERT_EQ(call(kCaller, &caller), OK);
    EXPECT_EQ(caller.readInt32(), getpid());
    EXPECT_EQ(caller.readInt32(), static_cast<int32_t>(getuid()));
}

// The binder's reply rules, seen from another process: a reply handed over leaves at once, while
// the handler goes on; a second one is dropped (the next call gets its own answer); a handler
// that hands none over has its reply sent once it returns.
TEST_F(TransportTest, AReplyLeavesOnceWhetherTheHandlerHandsItOverOrNot) {
    Parcel early;
    ASSERT_EQ(call(kReplyThenWait, &early), OK);
    EXPECT_EQ(early.readInt32(), mManagerPid);
    // On a connection of another thread: this one's is the waiting handler's until it returns.
    int32_t wasWaiting = -1;
    // A failed call leaves wasWaiting at -1, which differs from either answer the manager could
    // give about the waiter. Joining at once makes the plain int safe to read afterwards.
    std::thread([&] {
        Parcel released;
        if (call(kReleaseWaiter, &released) == OK) wasWaiting = released.readInt32();
    }).join();
    EXPECT_EQ(wasWaiting, 1) << "the reply came while the handler still waited";

    Parcel first;
    ASSERT_EQ(call(kReplyTwice, &first), OK);
    EXPECT_EQ(first.readInt32(), 1);
    // If the second reply had been sent, it would lie unread on the connection and the next ping
    // would read 1 instead of the manager's pid. A second ping also catches answers that run one
    // call behind.
    for (int i = 0; i < 2; ++i) {
        Parcel own;
        ASSERT_EQ(call(kPing, &own), OK);
        EXPECT_EQ(own.readInt32(), mManagerPid) << "call " << i << " got its own answer";
    }
}

// The same rules for a caller in the object's own process: the callback runs once per call.
TEST(BinderTest, ALocalCallbackRunsOnceWhateverTheHandlerDoes) {
    sp<BHwBinder> object = new TestObject();
    const struct {
        const char* what;
        uint32_t code;
        int32_t answer;
    } rows[] = {
            {"a handler that hands nothing over", kPing, getpid()},
            {"a handler that hands its reply over twice", kReplyTwice, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Parcel request;
        writeHeader(&request);
        int calls = 0;
        int32_t answer = 0;
        EXPECT_EQ(object->transact(row.code, request, nullptr, 0,
                                   [&](Parcel& reply) {
                                       ++calls;
                                       // Only the first run reads the answer, so a surplus run
                                       // shows up in calls alone and does not blur which check
                                       // failed.
                                       if (calls == 1) answer = reply.readInt32();
                                   }),
                  OK);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(answer, row.answer);
    }
}

// A thread with a call time limit is not held by a stopped peer; the next call after the peer
// resumes goes on a fresh connection and gets its own answer, not the late one.
TEST_F(TransportTest, CallTimeLimitEndsTheWaitForAStoppedPeer) {
    Parcel reply;
    // An ordinary call first shows that the manager answers, so the later timeout comes from
    // stopping it.
    ASSERT_EQ(call(kPing, &reply), OK);
    ASSERT_TRUE(testsupport::stopProcess(mManagerPid));
    IPCThreadState::self()->setCallTimeout(200);
    auto start = std::chrono::steady_clock::now();
    Parcel late;
    EXPECT_EQ(call(kPing, &late), android::TIMED_OUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));  // did not hang
    ASSERT_EQ(kill(mManagerPid, SIGCONT), 0);
    Parcel fresh;
    EXPECT_EQ(call(kPing, &fresh), OK);
    EXPECT_EQ(fresh.readInt32(), mManagerPid);
    // The limit belongs to the thread, and later tests run on this same one, so it must not stay
    // at 200.
    IPCThreadState::self()->setCallTimeout(-1);
}

bool endpointFileOf(pid_t pid) {
    // The closing dash matters: without it, pid 12 would also match a file of pid 123. A directory
    // that cannot be opened counts as holding no such file.
    const std::string prefix = "p" + std::to_string(pid) + "-";
    DIR* dir = opendir(runtimeDir().c_str());
    bool found = false;
    while (dirent* entry = dir == nullptr ? nullptr : readdir(dir)) {
        found = found || std::string(entry->d_name).rfind(prefix, 0) == 0;
    }
    if (dir != nullptr) closedir(dir);
    return found;
}

// Each helper lends the manager an object that a serving thread of the manager calls on a
// connection of its own, then returns from main.
TEST_F(TransportTest, PeersThatCameAndWentLeaveALongLivedProcessNothing) {
    ASSERT_EQ(waitHelper(spawnHelper({"lend"})), 0);
    // A busy machine may still be closing the first helper's connection: the baseline is the
    // count once it has settled, and the twelve must leave at most that (each would leave more).
    const size_t baseline = testsupport::settledFdCount(mManagerPid);
    for (int i = 0; i < 12; ++i) {
        pid_t helper = spawnHelper({"lend"});
        // The helper must have exited before the directory is searched, since its socket file is
        // there while it runs.
        ASSERT_EQ(waitHelper(helper), 0);
        EXPECT_FALSE(endpointFileOf(helper)) << "a process that ends normally removes its socket";
    }
    // The manager notices closed connections in its own time, so the count is polled instead of
    // read once.
    EXPECT_TRUE(
            waitUntil([&] { return countFds(mManagerPid) <= baseline; }, std::chrono::seconds(10)))
            << countFds(mManagerPid) << " descriptors open, " << baseline << " before";
    Parcel pong;
    ASSERT_EQ(call(kPing, &pong), OK);
    EXPECT_EQ(pong.readInt32(), mManagerPid);
}

TEST_F(TransportTest, ManyThreadsAndProcessesCallAtOnce) {
    callFromManyThreadsAndProcesses();
}

TEST_F(TransportTest, ObjectsComeBackAsThemselvesAndProxiesAreShared) {
    Parcel self;
    ASSERT_EQ(call(kSelf, &self), OK);
    sp<IBinder> proxy;
    ASSERT_EQ(self.readStrongBinder(&proxy), OK);
    // Comparing the pointers shows that a reference to an object already known here yields the
    // existing proxy, not a second one.
    EXPECT_EQ(proxy, mManager);

    sp<IBinder> mine = new TestObject();
    Parcel held;
    ASSERT_EQ(call(kHold, &held, [&](Parcel* p) { p->writeStrongBinder(mine); }), OK);
    Parcel back;
    ASSERT_EQ(call(kGetHeld, &back), OK);
    sp<IBinder> returned;
    ASSERT_EQ(back.readStrongBinder(&returned), OK);
    // Our own object comes back as the local object itself, so calls on it need not go through the
    // manager.
    EXPECT_EQ(returned, mine);
    EXPECT_NE(returned->localBinder(), nullptr);

    Parcel first, second;
    ASSERT_EQ(call(kNewObject, &first), OK);
    ASSERT_EQ(call(kNewObject, &second), OK);
    sp<IBinder> a, b;
    ASSERT_EQ(first.readStrongBinder(&a), OK);
    ASSERT_EQ(second.readStrongBinder(&b), OK);
    ASSERT_NE(a->remoteBinder(), nullptr);
    // Both objects live in the same process, so proxies have to be told apart by object and not
    // just by process.
    EXPECT_NE(a, b);
    Parcel request, pong;
    writeHeader(&request);
    ASSERT_EQ(a->transact(kPing, request, &pong), OK);
    EXPECT_EQ(pong.readInt32(), mManagerPid);
}

TEST_F(TransportTest, RemoteReferencesKeepObjectsAliveUntilReleased) {
    std::atomic<bool> gone{false};
    {
        // The inner scope drops our last strong pointer, which leaves the manager's reference as
        // the one thing keeping the object alive. The flag is declared outside because it has to
        // outlive the object.
        sp<IBinder> object = new Tracked(&gone);
        Parcel reply;
        ASSERT_EQ(call(kHold, &reply, [&](Parcel* p) { p->writeStrongBinder(object); }), OK);
    }
    EXPECT_FALSE(gone) << "the manager's reference must keep it alive";
    Parcel pong;
    ASSERT_EQ(call(kHeldPing, &pong), OK);
    // The manager pings the object it holds and passes the answer on. Our own pid proves that the
    // call really reached this process.
    EXPECT_EQ(pong.readInt32(), getpid());
    Parcel dropped;
    ASSERT_EQ(call(kDropHeld, &dropped), OK);
    // The release reaches us from another process after the call has returned, so the flag is
    // polled.
    EXPECT_TRUE(waitUntil([&] { return gone.load(); }));
}

TEST_F(TransportTest, DeadHolderGivesBackItsReferences) {
    std::atomic<bool> gone{false};
    {
        sp<IBinder> object = new Tracked(&gone);
        Parcel reply;
        ASSERT_EQ(call(kHold, &reply, [&](Parcel* p) { p->writeStrongBinder(object); }), OK);
    }
    EXPECT_FALSE(gone);
    // No kDropHeld is sent: the end of the manager's process alone has to give the reference back.
    killManager();
    EXPECT_TRUE(waitUntil([&] { return gone.load(); }));
}

// The manager hands our object to a process that never takes it over and exits: what was on its
// way there goes at once, not when it would have expired (30 s), and the object with it.
TEST_F(TransportTest, AReferenceOnItsWayToAProcessThatIsGoneGoesAtOnce) {
    std::atomic<bool> gone{false};
    {
        sp<IBinder> object = new Tracked(&gone);
        Parcel reply;
        ASSERT_EQ(call(kHold, &reply, [&](Parcel* p) { p->writeStrongBinder(object); }), OK);
    }
    // The helper has exited before the manager drops its own hold, so from then on only the
    // reference on its way could keep the object alive. The ten-second wait below is shorter than
    // the expiry, so expiry cannot make this test pass.
    EXPECT_EQ(waitHelper(spawnHelper({"untaken-held", runtimeDir()})), 0);
    Parcel dropped;
    ASSERT_EQ(call(kDropHeld, &dropped), OK);
    EXPECT_TRUE(waitUntil([&] { return gone.load(); }, std::chrono::seconds(10)));
}

TEST_F(TransportTest, SingleThreadedCallerIsCalledBackDuringItsCall) {
    // Status 0 means that the answer carried the helper's own pid. If the callback could not get
    // in, the helper's alarm would end it and the status would be -1.
    EXPECT_EQ(waitHelper(spawnHelper({"callback"})), 0);
}

// Calls the manager again from inside a call the manager made to us.
class Reentrant : public BHwBinder {
public:
    explicit Reentrant(sp<IBinder> manager) : mManager(std::move(manager)) {}

protected:
    // Whatever code arrives, the answer is the manager's pid as fetched by the nested ping. A
    // failure of that ping becomes the status of the outer call, so it travels back to the test.
    status_t onTransact(uint32_t, const Parcel&, Parcel* reply, uint32_t,
                        TransactCallback) override {
        Parcel request, answer;
        writeHeader(&request);
        if (status_t err = mManager->transact(kPing, request, &answer); err != OK) return err;
        return reply->writeInt32(answer.readInt32());
    }

private:
    sp<IBinder> mManager;
};

// This inherits the helpers but not the tests: those registered under TransportTest do not run
// again here, so each one wanted with a single thread has to be declared anew.
class SingleThreadedManagerTest : public TransportTest {
protected:
    int managerThreads() const override { return 1; }
};

// A one-thread server takes every ready connection in one wait and serves them in turn.
TEST_F(SingleThreadedManagerTest, ManyThreadsAndProcessesCallAtOnce) {
    callFromManyThreadsAndProcesses();
}

TEST_F(SingleThreadedManagerTest, NestedCallsBothWaysDoNotDeadlock) {
    Parcel reply;
    // The manager's only thread calls our object, which pings the manager while that thread still
    // waits for us. The thread has to serve the ping during its wait. The pid then passes through
    // both replies, so the result is the manager's and not ours.
    ASSERT_EQ(call(kCallBack, &reply,
                   [&](Parcel* p) {
                       p->writeStrongBinder(new Reentrant(mManager));
                       p->writeUint32(kPing);
                   }),
              OK);
    EXPECT_EQ(reply.readInt32(), mManagerPid);
    // Here both sides have one thread: the helper waits for the manager while it serves the
    // manager's call.
    EXPECT_EQ(waitHelper(spawnHelper({"callback"})), 0);
}

}  // namespace
}  // namespace zorva_test
