// SPDX-License-Identifier: Apache-2.0
// The service manager and its client functions across real processes: hwservicemanager, the
// manager_peer registrants and listeners, lshal and this process as a client.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <android/hidl/base/1.0/IHwBase.h>
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <gtest/gtest.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportUtils.h>
#include <hidl/ServiceManagement.h>
#include <hwbinder/IInterface.h>

#include "RunProgram.h"
#include "TestRuntime.h"
#include "TestThing.h"
#include "Wait.h"

namespace {

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hidl::base::V1_0::DebugInfo;
using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::IServiceManager;
using testsupport::kTestThingDescriptor;
using testsupport::registrationLine;
using testsupport::RunningProgram;
using namespace std::chrono_literals;

// Polls until the text turns up or 10 seconds have passed. read() is called afresh in each round
// and must return everything written so far, not just what is new, since nothing is kept between
// rounds. The text is looked for before the clock, so one that is already there answers at once.
template <typename Read>
bool waitForText(Read read, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (read().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The descriptors a process holds, less its sockets: connections come and go with the threads
// that use them, while a descriptor that arrived in a request must not stay. One closed while the
// directory is read has no target any more: it is gone, not a file.
size_t fileCountOf(pid_t pid) {
    // A directory that cannot be opened, as when the process is gone, gives an empty range here
    // instead of an exception, and the count is then 0.
    std::error_code ignored;
    size_t count = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        std::error_code gone;
        std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
        // The link of a socket reads "socket:[number]", and rfind() with position 0 matches only
        // at the start. Pipe ends read "pipe:[number]" and are counted, which is what lets a
        // caller use them to see whether a passed descriptor was kept.
        if (!gone && target.rfind("socket:", 0) != 0) ++count;
    }
    return count;
}

// Each test gets its own runtime with a running manager, because googletest builds a new fixture
// for every test. The helpers start peer processes and return only after the peer has printed that
// it is ready, so a test can rely on the order in which it calls them.
class ServiceManagerTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp() keeps the test body from running, so the tests can use
    // mRuntime.manager() without asking again.
    void SetUp() override { ASSERT_TRUE(mRuntime.ready()); }

    // An empty chain passes no descriptors and leaves the peer with its own; otherwise they follow
    // the instance name on its command line. Waiting for "registered" is what makes a lookUp()
    // straight after this call find the service. The check is an EXPECT because an ASSERT returns
    // without a value and cannot be used in a function that returns one.
    std::unique_ptr<RunningProgram> serve(const std::string& instance,
                                          std::vector<std::string> chain = {}) {
        std::vector<std::string> args{"serve", instance};
        args.insert(args.end(), chain.begin(), chain.end());
        auto server = mRuntime.start(MANAGER_PEER, args);
        EXPECT_TRUE(server->waitForLine("registered")) << server->errorOutput();
        return server;
    }

    // Returns once the peer prints "listening", so a service started after this call is announced
    // to it as a new one. An empty instance name listens for all instances of the descriptor.
    std::unique_ptr<RunningProgram> listen(const std::string& instance) {
        auto listener = mRuntime.start(MANAGER_PEER, {"listen", kTestThingDescriptor, instance});
        EXPECT_TRUE(listener->waitForLine("listening")) << listener->errorOutput();
        return listener;
    }

    // The first false means do not wait: a name nobody registered gives null at once, which
    // several tests check. The second means no passthrough object, so the answer comes from the
    // manager.
    static sp<IBase> lookUp(const std::string& instance) {
        return ::android::hardware::details::getRawServiceInternal(kTestThingDescriptor, instance,
                                                                   false, false);
    }

    // The pid is the one the serving process reports about itself. It stays -1 if the call fails
    // or the callback is not run, so a comparison with a real pid then fails too.
    static int32_t pidOf(const sp<IBase>& service) {
        int32_t pid = -1;
        EXPECT_TRUE(service->getDebugInfo([&](const DebugInfo& info) { pid = info.pid; }).isOk());
        return pid;
    }

    // The manager logs to a file: look at it until the line is there.
    bool waitForManagerLog(const std::string& text) {
        return waitForText([&] { return mRuntime.manager()->errorOutput(); }, text);
    }

    testsupport::TestRuntime mRuntime;
};

TEST_F(ServiceManagerTest, RegistrationIsAnnouncedListedAndServedRemotely) {
    // The listener has to be there before the server. Started the other way round, it would be
    // told of the registration as a preexisting one and the line below, which expects false, would
    // not come.
    auto listener = listen("default");
    auto server = serve("default");
    EXPECT_TRUE(listener->waitForLine(registrationLine("default", false)));

    sp<IBase> thing = lookUp("default");
    ASSERT_NE(nullptr, thing);
    EXPECT_TRUE(thing->isRemote());
    std::vector<std::string> chain;
    ASSERT_TRUE(thing->interfaceChain([&](const hidl_vec<hidl_string>& descriptors) {
                         // The names are copied into strings of the test's own, because the vector
                         // handed to the callback is only good for the length of the call.
                         chain.assign(descriptors.begin(), descriptors.end());
                     }).isOk());
    EXPECT_EQ((std::vector<std::string>{kTestThingDescriptor, IBase::descriptor}), chain);
    std::string descriptor;
    ASSERT_TRUE(thing->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; }).isOk());
    EXPECT_EQ(kTestThingDescriptor, descriptor);
    size_t hashes = 0;
    ASSERT_TRUE(thing->getHashChain([&](const auto& chainOfHashes) {
                         // The hash chain of this object has one entry, the hash of IBase,
                         // although its interface chain has two descriptors. The array is
                         // therefore compared at index 0 and its size is checked on its own below.
                         hashes = chainOfHashes.size();
                         EXPECT_EQ(0, memcmp(chainOfHashes[0].data(),
                                             ::android::hidl::base::V1_0::kIBaseHash, 32));
                     }).isOk());
    EXPECT_EQ(1u, hashes);
    EXPECT_TRUE(thing->ping().isOk());
    EXPECT_TRUE(thing->notifySyspropsChanged().isOk());
    EXPECT_TRUE(thing->setHALInstrumentation().isOk());
    // The pid shows that the calls above were answered in the peer's process and not by some
    // object in this one.
    EXPECT_EQ(server->pid(), pidOf(thing));
    // It is no manager: the cast asks its chain and says no.
    Return<sp<IServiceManager>> asManager = IServiceManager::castFrom(thing);
    ASSERT_TRUE(asManager.isOk());
    EXPECT_EQ(nullptr, static_cast<sp<IServiceManager>>(asManager));

    // debug() writes through the very pipe this process passed: the kernel carries it across.
    int pipeFds[2];
    ASSERT_EQ(0, pipe2(pipeFds, O_CLOEXEC));
    // One descriptor and no ints. From setTo() on, the hidl_handle owns both the native handle and
    // the write end in it, so pipeFds[1] must not be closed by hand; only the read end is closed
    // at the end.
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = pipeFds[1];
    hidl_handle fd;
    fd.setTo(handle, true /* shouldOwn */);
    ASSERT_TRUE(thing->debug(fd, hidl_vec<hidl_string>{"first", "second"}).isOk());
    // Assigning an empty handle closes this process's write end. While it stays open, a read()
    // from an empty pipe blocks, so a debug() that wrote nothing would hang the test here instead
    // of failing it.
    fd = hidl_handle();
    char text[32] = {};
    // "first" and "second" with a newline each make 6 + 7 = 13 bytes. The buffer is zeroed and
    // longer than that, so the text is terminated for the string comparison.
    ASSERT_EQ(13, read(pipeFds[0], text, sizeof(text)));
    EXPECT_STREQ("first\nsecond\n", text);
    close(pipeFds[0]);

    auto table = testsupport::runProgram(testsupport::lshalPath(), {}, mRuntime.environment());
    EXPECT_EQ(0, table.exitCode);
    EXPECT_EQ(server->pid(), testsupport::lshalPid(table.output, kTestThingDescriptor, "default"))
            << table.output;
    // A service is registered under every descriptor of its chain, so the same pid has to show
    // under IBase/default as well.
    EXPECT_EQ(server->pid(), testsupport::lshalPid(table.output, IBase::descriptor, "default"));
}

// As on a device, the manager is a service too: android.hidl.manager@1.0::IServiceManager/default.
TEST_F(ServiceManagerTest, TheManagerIsRegisteredAsItsOwnService) {
    const pid_t managerPid = mRuntime.manager()->pid();
    sp<IBase> found = ::android::hardware::details::getRawServiceInternal(
            IServiceManager::descriptor, "default", false, false);
    ASSERT_NE(nullptr, found);
    EXPECT_TRUE(found->isRemote());
    // Object 0, served with the manager's deadlines, not a second stub of the same object.
    EXPECT_EQ(::android::hardware::toBinder(::android::hardware::defaultServiceManager()),
              ::android::hardware::toBinder(found));
    std::vector<std::string> chain;
    ASSERT_TRUE(found->interfaceChain([&](const hidl_vec<hidl_string>& descriptors) {
                         chain.assign(descriptors.begin(), descriptors.end());
                     }).isOk());
    EXPECT_EQ((std::vector<std::string>{IServiceManager::descriptor, IBase::descriptor}), chain);
    EXPECT_TRUE(found->ping().isOk());
    DebugInfo info{};
    ASSERT_TRUE(found->getDebugInfo([&](const DebugInfo& i) { info = i; }).isOk());
    EXPECT_EQ(managerPid, info.pid);
    EXPECT_EQ(DebugInfo::Architecture::IS_64BIT, info.arch);

    // What was found is the manager itself, and every list includes it.
    sp<IServiceManager> manager = IServiceManager::castFrom(found);
    ASSERT_NE(nullptr, manager);
    std::vector<std::string> listed;
    ASSERT_TRUE(manager->list([&](const hidl_vec<hidl_string>& names) {
                           listed.assign(names.begin(), names.end());
                       })
                        .isOk());
    const std::string own = std::string(IServiceManager::descriptor) + "/default";
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), own));
    std::vector<std::string> instances;
    // list() gives full names of the form descriptor/instance, while listByInterface() is given
    // the descriptor and answers with the instance names alone.
    ASSERT_TRUE(manager->listByInterface(IServiceManager::descriptor,
                                         [&](const hidl_vec<hidl_string>& names) {
                                             instances.assign(names.begin(), names.end());
                                         })
                        .isOk());
    EXPECT_EQ(std::vector<std::string>{"default"}, instances);
    auto table = testsupport::runProgram(testsupport::lshalPath(), {}, mRuntime.environment());
    EXPECT_EQ(managerPid,
              testsupport::lshalPid(table.output, IServiceManager::descriptor, "default"))
            << table.output;
    // No other service has been started yet, so IBase/default still belongs to the manager. The
    // server started further down takes that entry over, and the last check of this test expects
    // its pid there.
    EXPECT_EQ(managerPid, testsupport::lshalPid(table.output, IBase::descriptor, "default"));

    // Nobody takes the manager's name. A service of "default" takes IBase/default, as every
    // service does from the one before: registered, not replacing anyone's service.
    auto impostor = mRuntime.start(
            MANAGER_PEER, {"serve", "default", IServiceManager::descriptor, IBase::descriptor});
    // The peer prints "refused" and leaves with exit code 3 when its registration is turned down.
    // Here the chain starts with the manager's own descriptor under the manager's own instance
    // name.
    EXPECT_TRUE(impostor->waitForLine("refused")) << impostor->errorOutput();
    EXPECT_EQ(3, impostor->wait());
    auto server = serve("default");
    EXPECT_TRUE(waitForManagerLog("registered default for " + std::string(kTestThingDescriptor) +
                                  ", android.hidl.base@1.0::IBase (pid " +
                                  std::to_string(server->pid()) + ")"));
    // This is looked at only after the log line above has appeared, so the log already covers the
    // registration. Checked earlier, a missing "replaced" would prove nothing.
    EXPECT_EQ(std::string::npos, mRuntime.manager()->errorOutput().find("replaced"));
    table = testsupport::runProgram(testsupport::lshalPath(), {}, mRuntime.environment());
    EXPECT_EQ(managerPid,
              testsupport::lshalPid(table.output, IServiceManager::descriptor, "default"))
            << table.output;
    EXPECT_EQ(server->pid(), testsupport::lshalPid(table.output, IBase::descriptor, "default"));
}

// Meets the death notice on whichever thread delivers it. serviceDied() records under the mutex
// and wakes waitTold(), where the test thread blocks. The cookies are a list and not a flag, so a
// second notice or a wrong cookie would show, and the weak pointer keeps the dead service's proxy
// from being held alive by its own recipient.
struct RecordingRecipient : hidl_death_recipient {
    void serviceDied(uint64_t cookie, const wp<IBase>& who) override {
        std::lock_guard<std::mutex> lock(mutex);
        cookies.push_back(cookie);
        whom = who;
        told.notify_all();
    }
    bool waitTold() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate looks at the recorded cookies, so a notice that came before the wait began
        // is not missed. After 10 seconds without one the answer is false.
        return told.wait_for(lock, 10s, [&] { return !cookies.empty(); });
    }
    std::mutex mutex;
    std::condition_variable told;
    std::vector<uint64_t> cookies;
    wp<IBase> whom;
};

TEST_F(ServiceManagerTest, KilledServerTellsItsClientsAndLosesItsRegistration) {
    auto server = serve("default");
    // Taken before the kill, since the manager's log line about the death is looked up by this
    // number afterwards.
    const pid_t pid = server->pid();
    sp<IBase> thing = lookUp("default");
    ASSERT_NE(nullptr, thing);
    sp<RecordingRecipient> recipient = new RecordingRecipient();
    sp<RecordingRecipient> unlinked = new RecordingRecipient();
    ASSERT_TRUE(thing->linkToDeath(recipient, 42));
    ASSERT_TRUE(thing->linkToDeath(unlinked, 7));
    // The first call removes the link and says so; the second finds nothing to remove and answers
    // false. The recipient must then stay untold when the server dies, which is checked after the
    // other one has been told.
    EXPECT_TRUE(thing->unlinkToDeath(unlinked));
    EXPECT_FALSE(thing->unlinkToDeath(unlinked));

    server->kill(SIGKILL);
    ASSERT_TRUE(recipient->waitTold());
    EXPECT_EQ(std::vector<uint64_t>{42}, recipient->cookies);
    // unsafe_get() compares addresses only. The recipient has to be given the very proxy it was
    // linked through, and thing still holds that proxy here.
    EXPECT_EQ(thing.get(), recipient->whom.unsafe_get());
    EXPECT_TRUE(unlinked->cookies.empty());

    // The proxy fails at once and leaves callbacks uncalled.
    EXPECT_TRUE(thing->ping().isDeadObject());
    bool called = false;
    EXPECT_TRUE(thing->interfaceChain([&](const auto&) { called = true; }).isDeadObject());
    EXPECT_FALSE(called);
    // withDefault(true) would turn a transport error into true, so false here means that the cast
    // answered a plain "no" although the process is dead. With emitError set, the next check gets
    // the error itself.
    EXPECT_FALSE(::android::hardware::details::canCastInterface(thing.get(), IBase::descriptor)
                         .withDefault(true));
    EXPECT_TRUE(::android::hardware::details::canCastInterface(thing.get(), IBase::descriptor,
                                                               true /* emitError */)
                        .isDeadObject());
    // A link to an object already known to be dead is refused, so a caller cannot wait for a
    // notice that will not come.
    EXPECT_FALSE(thing->linkToDeath(new RecordingRecipient(), 1));

    // The manager hears of the death on its own.
    EXPECT_TRUE(waitForManagerLog("pid " + std::to_string(pid) +
                                  " died: dropped 2 registrations and 0 listeners"));
    // Two registrations were dropped because the chain has two descriptors. The manager learns of
    // the death separately from this process, so this lookup has to come after the wait for its
    // log line.
    EXPECT_EQ(nullptr, lookUp("default"));
}

TEST_F(ServiceManagerTest, ListenerForEveryInstanceHearsPreexistingOnesFirst) {
    auto a = serve("a");
    auto b = serve("b");
    // Both servers have finished registering by now, so the listener is told of them as
    // preexisting, a before b. The third is started only after both lines have been read and must
    // be announced as new.
    auto listener = listen("");
    std::string line;
    ASSERT_TRUE(listener->readLine(&line));
    EXPECT_EQ(registrationLine("a", true), line);
    ASSERT_TRUE(listener->readLine(&line));
    EXPECT_EQ(registrationLine("b", true), line);
    auto c = serve("c");
    ASSERT_TRUE(listener->readLine(&line));
    EXPECT_EQ(registrationLine("c", false), line);
}

TEST_F(ServiceManagerTest, ListenerIsDroppedWithItsProcess) {
    auto listener = listen("default");
    const std::string dropped = "pid " + std::to_string(listener->pid()) +
                                " died: dropped 0 registrations and 1 listeners";
    listener->kill(SIGKILL);
    // Waiting for this line makes sure the listener is gone from the manager before a service it
    // asked about is registered. That registration must then succeed and be found as usual.
    EXPECT_TRUE(waitForManagerLog(dropped));
    auto server = serve("default");
    EXPECT_EQ(server->pid(), pidOf(lookUp("default")));
}

// Registrants whose interface chain the manager must not take.
TEST_F(ServiceManagerTest, HostileChainsAreRefused) {
    // One fault per row: a blank in a name, a name of 300 characters, a control character, and a
    // chain of 65 entries whose names are good in themselves. The first three end in IBase as a
    // proper chain does, so that only the first name can be the reason.
    const std::vector<std::vector<std::string>> chains = {
            {"has blank", IBase::descriptor},
            {std::string(300, 'a'), IBase::descriptor},
            {"control\x01char", IBase::descriptor},
            std::vector<std::string>(65, kTestThingDescriptor),
    };
    for (const auto& chain : chains) {
        // serve() cannot be used here because it expects "registered". The arguments are built in
        // the same way, and all rows ask for the instance "default".
        auto server = mRuntime.start(MANAGER_PEER, [&] {
            std::vector<std::string> args{"serve", "default"};
            args.insert(args.end(), chain.begin(), chain.end());
            return args;
        }());
        EXPECT_TRUE(server->waitForLine("refused")) << chain.front().substr(0, 20);
        EXPECT_EQ(3, server->wait());
    }
    // Of the rows, the one with 65 entries uses the descriptor lookUp() asks for. Finding nothing
    // shows that such a chain was not registered in part before it was refused.
    EXPECT_EQ(nullptr, lookUp("default"));
    EXPECT_TRUE(mRuntime.manager()->running());
}

// One raw request to the manager's object: what the transaction answers, and for an OK reply
// the Status and (when present) the bool result.
struct RawRequest {
    const char* fault;  // what the row guards against
    uint32_t code;
    uint32_t flags;
    // Fills the request parcel, token included. It is a std::function and not a plain pointer
    // because some rows capture the binder or the native handle of the test.
    std::function<void(Parcel*)> write;
    ::android::status_t transactStatus;
    // Left false on some rows that answer OK: a oneway call has no reply to read, and get() does
    // not answer with a bool.
    bool expectBoolFalse;  // an OK reply that must carry Status OK and false
};

void writeToken(Parcel* p, const char* token) {
    p->writeInterfaceToken(token);
}

void writeToken(Parcel* p) {
    writeToken(p, IServiceManager::descriptor);
}

// A string travels as two buffers: the hidl_string record itself, then its characters, embedded
// with the handle of the record as their parent. Some rows below do the two steps by hand to leave
// one out or get it wrong.
void writeString(Parcel* p, const hidl_string& s) {
    size_t handle;
    p->writeBuffer(&s, sizeof(s), &handle);
    ::android::hardware::writeEmbeddedToParcel(s, p, handle, 0);
}

TEST_F(ServiceManagerTest, HostileRequestsGetStatusesAndNothingIsLost) {
    auto server = serve("default");
    sp<IServiceManager> manager = ::android::hardware::defaultServiceManager();
    ASSERT_NE(nullptr, manager);
    // The proxy can only send well-formed calls. The binder under it takes any code, parcel and
    // flags, which the rows need.
    sp<IBinder> binder = ::android::hardware::getOrCreateCachedBinder(manager.get());
    ASSERT_NE(nullptr, binder);
    ASSERT_TRUE(manager->ping().isOk());

    // Transaction codes count the interface's methods from 1 in the order of declaration. As the
    // rows write them, get takes two strings, add a string and a binder, and register two strings
    // and a binder.
    constexpr uint32_t kGet = 1, kAdd = 2, kRegister = 6;
    int pipeFds[2];
    ASSERT_EQ(0, pipe2(pipeFds, O_CLOEXEC));
    native_handle_t* handle = native_handle_create(2, 0);
    handle->data[0] = pipeFds[0];
    handle->data[1] = pipeFds[1];
    const RawRequest rows[] = {
            {"an unknown code", 0x0effffff, 0, [](Parcel* p) { writeToken(p); },
             ::android::UNKNOWN_TRANSACTION, false},
            {"another interface's token", kGet, 0,
             [](Parcel* p) { writeToken(p, "android.hardware.zorva@1.0::IZorva"); },
             ::android::BAD_TYPE, false},
            {"a base call under the manager's token",
             ::android::hidl::base::V1_0::HIDL_INTERFACE_CHAIN_TRANSACTION, 0,
             [](Parcel* p) { writeToken(p); }, ::android::BAD_TYPE, false},
            {"no token at all", kGet, 0, [](Parcel* p) { p->writeInt32(7); }, ::android::BAD_TYPE,
             false},
            {"missing arguments", kGet, 0, [](Parcel* p) { writeToken(p); },
             ::android::NOT_ENOUGH_DATA, false},
            {"an int where a string belongs", kGet, 0,
             [](Parcel* p) {
                 writeToken(p);
                 p->writeInt32(1);
                 p->writeInt32(2);
             },
             ::android::BAD_VALUE, false},
            {"a string record without its characters", kGet, 0,
             [](Parcel* p) {
                 writeToken(p);
                 hidl_string s("default");
                 size_t handle;
                 p->writeBuffer(&s, sizeof(s), &handle);
             },
             ::android::NOT_ENOUGH_DATA, false},
            {"a string whose characters are shorter than its size", kGet, 0,
             [](Parcel* p) {
                 writeToken(p);
                 hidl_string s("default");
                 size_t handle, child;
                 p->writeBuffer(&s, sizeof(s), &handle);
                 // "de" and its terminator are 3 bytes, while the record still says 7 characters,
                 // which need 8 bytes with the terminator.
                 p->writeEmbeddedBuffer("de", 3, &child, handle, 0);
             },
             ::android::BAD_VALUE, false},
            {"a two-way call sent oneway", kAdd, IBinder::FLAG_ONEWAY,
             [](Parcel* p) {
                 // The same parcel as in the next row, but sent oneway. The sender sees only that
                 // the call was sent, so the row expects OK and reads no reply; the checks after
                 // the loop show that the manager still serves.
                 writeToken(p);
                 writeString(p, "default");
                 p->writeStrongBinder(nullptr);
             },
             ::android::OK, false},
            {"a null service", kAdd, 0,
             [](Parcel* p) {
                 writeToken(p);
                 writeString(p, "default");
                 p->writeStrongBinder(nullptr);
             },
             ::android::OK, true},
            {"an instance name too long", kAdd, 0,
             [&](Parcel* p) {
                 writeToken(p);
                 writeString(p, std::string(300, 'x'));
                 // The binder is a good one, so the name is the only thing left to refuse. The
                 // same holds for the row after this.
                 p->writeStrongBinder(binder);
             },
             ::android::OK, true},
            {"an instance name with a control character", kAdd, 0,
             [&](Parcel* p) {
                 writeToken(p);
                 writeString(p, "de\nfault");
                 p->writeStrongBinder(binder);
             },
             ::android::OK, true},
            {"descriptors no argument asks for", kGet, 0,
             [&](Parcel* p) {
                 // Both strings are right, so the call is answered with OK. What matters is the
                 // extra handle after them: the manager has to close descriptors that no argument
                 // took, which the count after the loop shows.
                 writeToken(p);
                 writeString(p, kTestThingDescriptor);
                 writeString(p, "default");
                 p->writeNativeHandleNoDup(handle);
             },
             ::android::OK, false},
            {"descriptors where a binder belongs", kAdd, 0,
             [&](Parcel* p) {
                 writeToken(p);
                 writeString(p, "default");
                 p->writeNativeHandleNoDup(handle);
             },
             ::android::BAD_VALUE, false},
            {"a null listener", kRegister, 0,
             [](Parcel* p) {
                 writeToken(p);
                 writeString(p, kTestThingDescriptor);
                 writeString(p, "default");
                 p->writeStrongBinder(nullptr);
             },
             ::android::OK, true},
    };
    // The count is taken after the server and the ping, so what those opened is already in it. Two
    // rows send both pipe ends; a manager that kept them would hold four more files at the end.
    const size_t managerFiles = fileCountOf(mRuntime.manager()->pid());
    for (const RawRequest& row : rows) {
        SCOPED_TRACE(row.fault);
        Parcel request;
        row.write(&request);
        Parcel reply;
        EXPECT_EQ(row.transactStatus, binder->transact(row.code, request, &reply, row.flags));
        if (!row.expectBoolFalse) continue;
        ::android::hardware::Status status;
        ASSERT_EQ(::android::OK, ::android::hardware::readFromParcel(&status, reply));
        EXPECT_TRUE(status.isOk());
        // Starts as true, so a reply that did not set it would fail the check below.
        bool result = true;
        EXPECT_EQ(::android::OK, reply.readBool(&result));
        EXPECT_FALSE(result);
    }

    // The rows write the handle without duplicating its descriptors, so both pipe ends have to
    // stay open here until the last request has been sent.
    native_handle_close(handle);
    native_handle_delete(handle);

    // A name that only starts like a registered one finds nothing.
    EXPECT_EQ(nullptr, lookUp(std::string("default\0x", 9)));
    // Still serving, still holding the registration, no descriptor gained (those it let go of
    // are closed off its serving threads, within moments).
    EXPECT_EQ(server->pid(), pidOf(lookUp("default")));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return fileCountOf(mRuntime.manager()->pid()) == managerFiles;
    })) << fileCountOf(mRuntime.manager()->pid())
        << " descriptors, " << managerFiles << " before";
}

TEST_F(ServiceManagerTest, AnotherUserIsRefused) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run a process as nobody";
    const std::string socketPath = mRuntime.dir() + "/hwservicemanager";
    // Open the way for the other user, so that the manager itself must refuse.
    ASSERT_EQ(0, chmod(mRuntime.dir().c_str(), 0711));
    ASSERT_EQ(0, chmod(socketPath.c_str(), 0777));
    // The peer starts as root and becomes nobody itself: nobody need not reach the build tree.
    auto stranger = mRuntime.start(MANAGER_PEER, {"refused", socketPath});
    int exitCode = stranger->wait();
    // The mode goes back to 0700 before anything else is checked, because clients refuse a runtime
    // directory with another mode and serve() and lookUp() below would fail.
    ASSERT_EQ(0, chmod(mRuntime.dir().c_str(), 0700));
    // In this mode of the peer, 3 means that it could not change its user, unlike in "serve",
    // where it means a refused registration.
    if (exitCode == 3) GTEST_SKIP() << "could not become nobody here";
    EXPECT_EQ(0, exitCode) << "1: served, 2: could not connect; " << stranger->errorOutput();
    auto server = serve("default");
    EXPECT_EQ(server->pid(), pidOf(lookUp("default")));
}

// The same runtime without a manager. There is no SetUp() here, so each test asks ready() itself,
// and those that need a manager start it when their scenario calls for it.
class NoManagerTest : public ::testing::Test {
protected:
    testsupport::TestRuntime mRuntime{false /* withManager */};
};

TEST_F(NoManagerTest, ClientsAnswerAtOnceWithoutAManager) {
    ASSERT_TRUE(mRuntime.ready());
    EXPECT_EQ(nullptr, ::android::hardware::defaultServiceManager());
    EXPECT_EQ(nullptr, ::android::hardware::details::getRawServiceInternal(
                               kTestThingDescriptor, "default", false, false));
    EXPECT_NE(::android::OK, ::android::hardware::details::registerAsServiceInternal(
                                     new testsupport::TestThing({kTestThingDescriptor}), "x"));
    auto lshal = mRuntime.start(testsupport::lshalPath());
    EXPECT_EQ(1, lshal->wait());
    EXPECT_NE(std::string::npos, lshal->errorOutput().find("no service manager runs"));
}

// The waiter says why it waits once, and again only when the reason changes: it tries again
// every few milliseconds while no manager runs, and may wait for hours.
TEST_F(NoManagerTest, WaiterWakesWhenManagerAndServiceComeUp) {
    ASSERT_TRUE(mRuntime.ready());
    ASSERT_EQ(0, chmod(mRuntime.dir().c_str(), 0755));  // refused until it is put right
    auto waiter = mRuntime.start(MANAGER_PEER, {"wait", kTestThingDescriptor, "default"});
    const std::string waiting =
            std::string("Waiting for service ") + kTestThingDescriptor + "/default: ";
    const std::string refused =
            "hwbinder: refusing runtime directory " + mRuntime.dir() + ": mode is not 0700\n";
    const std::string noManager = waiting + "no service manager runs\n";
    const std::string notRegistered = waiting + "not registered yet\n";
    const auto said = [&] { return waiter->errorOutput(); };
    ASSERT_TRUE(waitForText(said, refused));
    ASSERT_TRUE(waitForText(said, noManager));
    std::this_thread::sleep_for(300ms);  // tries enough to repeat itself, if it would
    ASSERT_EQ(0, chmod(mRuntime.dir().c_str(), 0700));
    // Time for tries with the mode put right and still no manager. The reason is then the one
    // already given, so no second line may come; the counts at the end would show it.
    std::this_thread::sleep_for(100ms);

    ASSERT_TRUE(mRuntime.startManager());
    // The server may start only after this line has been seen. Otherwise the waiter could find the
    // service at its first try with a manager and would never have this reason to give.
    ASSERT_TRUE(waitForText(said, notRegistered));
    auto server = mRuntime.start(MANAGER_PEER, {"serve", "default"});
    ASSERT_TRUE(server->waitForLine("registered"));
    EXPECT_TRUE(waiter->waitForLine("got " + std::to_string(server->pid())));
    EXPECT_EQ(0, waiter->wait());
    // Counted after the waiter has exited, when its output is complete.
    for (const std::string& line : {refused, noManager, notRegistered}) {
        EXPECT_EQ(1u, testsupport::occurrences(said(), line)) << said();
    }
}

TEST_F(NoManagerTest, ManagerTakesOverAStaleSocketButNotALiveManager) {
    ASSERT_TRUE(mRuntime.ready());
    // What a manager that died leaves: a socket file nobody listens on.
    int stale = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s/hwservicemanager",
             mRuntime.dir().c_str());
    ASSERT_EQ(0, bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    // Closing a Unix socket does not remove the file that bind() made. As listen() was never
    // called and no process holds the socket, a connection to that path is refused.
    close(stale);
    ASSERT_TRUE(mRuntime.startManager());

    // This time the socket belongs to a manager that answers. The second one has to give up with
    // exit code 1 and leave the first running and reachable.
    auto second = mRuntime.start(testsupport::hwservicemanagerPath());
    EXPECT_EQ(1, second->wait());
    EXPECT_NE(std::string::npos, second->errorOutput().find("another service manager"));
    EXPECT_TRUE(mRuntime.manager()->running());
    EXPECT_NE(nullptr, ::android::hardware::defaultServiceManager());
}

TEST(ManagerProgramsTest, HelpExitsZero) {
    for (const char* program : {testsupport::hwservicemanagerPath(), testsupport::lshalPath()}) {
        // The environment is empty, so help has to come without a runtime directory or a running
        // manager.
        auto result = testsupport::runProgram(program, {"--help"}, {});
        EXPECT_EQ(0, result.exitCode) << program;
        EXPECT_NE(std::string::npos, result.output.find("usage:")) << program;
    }
}

}  // namespace
