// SPDX-License-Identifier: Apache-2.0
// The target test of android.hardware.zorva@1.0::IZorva: what a device owner must see work, run
// against every declared instance from a process of its own. The other process of a round trip
// is this program again (see main), so the test is one binary on a device.
#include <android/hardware/zorva/1.0/IZorva.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/GtestPrinter.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Target.h"

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::zorva::V1_0::IZorva;
using ::android::hidl::base::V1_0::DebugInfo;
using ::android::hidl::base::V1_0::IBase;

namespace {

using Clock = std::chrono::steady_clock;
using Hash = hidl_array<uint8_t, 32>;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Generous, for a loaded machine or an emulator; a working service answers in milliseconds.
constexpr seconds kDeadline{20};

constexpr char kPeerCommand[] = "--zorva-peer";

class Fd {
public:
    explicit Fd(int fd = -1) : mFd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : mFd(std::exchange(other.mFd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            mFd = std::exchange(other.mFd, -1);
        }
        return *this;
    }
    int get() const { return mFd; }
    void reset() {
        if (mFd >= 0) close(mFd);
        mFd = -1;
    }

private:
    int mFd;
};

struct Pipe {
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            read = Fd(fds[0]);
            write = Fd(fds[1]);
        }
    }
    Fd read;
    Fd write;
};

bool waitUntil(const std::function<bool()>& condition, milliseconds deadline = kDeadline) {
    const auto end = Clock::now() + deadline;
    while (!condition()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// The kernel's word on whether two descriptors are one open file.
bool sameFile(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Whether the read end of a pipe reaches end of file (every write end closed) within the time.
bool seesEndOfFile(int readFd, milliseconds within) {
    pollfd ready{readFd, POLLIN, 0};
    char byte;
    return poll(&ready, 1, static_cast<int>(within.count())) == 1 && read(readFd, &byte, 1) == 0;
}

std::string readText(int fd, size_t size) {
    std::string text;
    const auto end = Clock::now() + kDeadline;
    while (text.size() < size && Clock::now() < end) {
        pollfd ready{fd, POLLIN, 0};
        char buffer[256];
        if (poll(&ready, 1, 100) != 1) continue;
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// A child's exit code (128 + the signal when killed), or -1 while it still runs at the deadline.
int exitCode(pid_t pid, milliseconds deadline = kDeadline) {
    int status = 0;
    pid_t done = 0;
    waitUntil([&] { return (done = waitpid(pid, &status, WNOHANG)) != 0; }, deadline);
    if (done != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void stop(pid_t pid) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

using NativeHandle = std::unique_ptr<native_handle_t, decltype(&native_handle_delete)>;

// A handle that borrows the descriptors: deleting it leaves them open.
NativeHandle makeHandle(const std::vector<int>& fds, const std::vector<int>& ints) {
    NativeHandle native(native_handle_create(fds.size(), ints.size()), &native_handle_delete);
    if (native == nullptr) return native;
    std::copy(fds.begin(), fds.end(), native->data);
    std::copy(ints.begin(), ints.end(), native->data + fds.size());
    return native;
}

// What a GetAppFlag answered, with duplicates of its descriptors that outlive the call.
struct Fetched {
    int calls = 0;
    int32_t result = -1;
    bool hasHandle = false;
    std::vector<Fd> fds;
    std::vector<int> ints;
};

Fetched fetch(const sp<IZorva>& zorva, const std::string& name) {
    Fetched fetched;
    Return<void> ret = zorva->GetAppFlag(name, [&](int32_t result, const hidl_handle& handle) {
        ++fetched.calls;
        fetched.result = result;
        const native_handle_t* native = handle.getNativeHandle();
        if (native == nullptr) return;
        fetched.hasHandle = true;
        for (int i = 0; i < native->numFds; ++i) {
            fetched.fds.emplace_back(fcntl(native->data[i], F_DUPFD_CLOEXEC, 0));
        }
        fetched.ints.assign(native->data + native->numFds,
                            native->data + native->numFds + native->numInts);
    });
    EXPECT_TRUE(ret.isOk()) << ret.description();
    EXPECT_EQ(1, fetched.calls) << "the result callback runs exactly once";
    return fetched;
}

class ZorvaHidlTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        mZorva = IZorva::getService(GetParam());
        ASSERT_NE(nullptr, mZorva) << "no IZorva/" << GetParam();
        ASSERT_TRUE(mZorva->isRemote());
    }

    void TearDown() override {
        // The service keeps every name for its life; storing nothing under the test's names lets
        // go of the test's files, so that a device's service keeps none of them.
        for (const std::string& name : mStored) {
            Return<void> ret = mZorva->SetAppFlag(name, hidl_handle());
            ret.isOk();  // after a restart of the service there is nothing to let go
        }
    }

    // A name of this test's own: the service outlives test runs and keeps every name.
    static std::string nameFor(const std::string& what) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string("vts.") + test->name() + "." + what + "." + std::to_string(getpid());
    }

    void store(const std::string& name, const hidl_handle& handle) {
        Return<void> ret = mZorva->SetAppFlag(name, handle);
        ASSERT_TRUE(ret.isOk()) << ret.description();
        mStored.push_back(name);
    }
    void store(const std::string& name, const std::vector<int>& fds,
               const std::vector<int>& ints = {}) {
        NativeHandle native = makeHandle(fds, ints);
        ASSERT_NE(nullptr, native);
        store(name, hidl_handle(native.get()));
    }

    sp<IZorva> mZorva;
    std::vector<std::string> mStored;
};

TEST_P(ZorvaHidlTest, APipeStoredHereIsWrittenThroughByAnotherProcess) {
    Pipe pipe;
    const std::string name = nameFor("pipe");
    ASSERT_NO_FATAL_FAILURE(store(name, {pipe.write.get()}));
    pipe.write.reset();  // from now on only the service's clone keeps the write end open

    const std::string text = "through the service";
    const pid_t peer = zorva_vts::startSelf({kPeerCommand, GetParam(), name, text});
    ASSERT_GT(peer, 0);
    const int code = exitCode(peer);
    if (code == -1) stop(peer);
    EXPECT_EQ(0, code) << "the other process fetched the pipe and wrote through it";
    EXPECT_EQ(text, readText(pipe.read.get(), text.size()));
    EXPECT_FALSE(seesEndOfFile(pipe.read.get(), milliseconds(0))) << "the service keeps its clone";
}

TEST_P(ZorvaHidlTest, AnUnknownNameAnswersZeroAndNoHandle) {
    const Fetched fetched = fetch(mZorva, nameFor("never-stored"));
    EXPECT_EQ(0, fetched.result);
    EXPECT_FALSE(fetched.hasHandle);
}

TEST_P(ZorvaHidlTest, ReplacingAHandleClosesTheOldOne) {
    Pipe old, current;
    const std::string name = nameFor("replaced");
    ASSERT_NO_FATAL_FAILURE(store(name, {old.write.get()}));
    old.write.reset();
    EXPECT_FALSE(seesEndOfFile(old.read.get(), milliseconds(0))) << "the service holds a clone";

    ASSERT_NO_FATAL_FAILURE(store(name, {current.write.get()}));
    EXPECT_TRUE(seesEndOfFile(old.read.get(), kDeadline)) << "the old clone was closed";

    const Fetched fetched = fetch(mZorva, name);
    EXPECT_EQ(1, fetched.result);
    ASSERT_EQ(1u, fetched.fds.size());
    EXPECT_TRUE(sameFile(fetched.fds[0].get(), current.write.get()));
}

TEST_P(ZorvaHidlTest, SeveralDescriptorsAndIntegersComeBackWhole) {
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    struct Case {
        const char* what;
        bool nativeHandle;  // false: an empty hidl_handle
        size_t pipes;
        std::vector<int> ints;
    };
    const Case cases[] = {
            {"descriptors-and-integers", true, 3, {7, -1, 0, 65536}},
            {"descriptors-only", true, 4, {}},
            {"integers-only", true, 0, {kMin, kMax, -7}},
            {"no-native-handle", false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = nameFor(c.what);
        std::vector<Pipe> pipes(c.pipes);
        std::vector<int> fds;
        for (const Pipe& pipe : pipes) fds.push_back(pipe.write.get());
        if (c.nativeHandle) {
            ASSERT_NO_FATAL_FAILURE(store(name, fds, c.ints));
        } else {
            ASSERT_NO_FATAL_FAILURE(store(name, hidl_handle()));
        }

        const Fetched fetched = fetch(mZorva, name);
        EXPECT_EQ(1, fetched.result);
        EXPECT_EQ(c.nativeHandle, fetched.hasHandle);
        ASSERT_EQ(fds.size(), fetched.fds.size());
        for (size_t i = 0; i < fds.size(); ++i) {
            EXPECT_TRUE(sameFile(fds[i], fetched.fds[i].get())) << "descriptor " << i;
        }
        EXPECT_EQ(c.ints, fetched.ints);
    }
}

struct Recipient : hidl_death_recipient {
    void serviceDied(uint64_t, const wp<IBase>&) override {}
};

TEST_P(ZorvaHidlTest, TheBaseOperationsAnswerAsTheContractSays) {
    EXPECT_TRUE(mZorva->ping().isOk());

    hidl_vec<hidl_string> chain;
    ASSERT_TRUE(mZorva->interfaceChain([&](const hidl_vec<hidl_string>& c) { chain = c; }).isOk());
    EXPECT_EQ((hidl_vec<hidl_string>{IZorva::descriptor, IBase::descriptor}), chain);

    hidl_string descriptor;
    ASSERT_TRUE(mZorva->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; }).isOk());
    EXPECT_EQ(hidl_string(IZorva::descriptor), descriptor);

    // Not frozen, so IZorva's hash is zero; IBase's is the one the platform published.
    const Hash zero{};
    const uint8_t ibase[32] = {0xec, 0x7f, 0xd7, 0x9e, 0xd0, 0x2d, 0xfa, 0x85, 0xbc, 0x49, 0x94,
                               0x26, 0xad, 0xae, 0x3e, 0xbe, 0x23, 0xef, 0x05, 0x24, 0xf3, 0xcd,
                               0x69, 0x57, 0x13, 0x93, 0x24, 0xb8, 0x3b, 0x18, 0xca, 0x4c};
    hidl_vec<Hash> hashes;
    ASSERT_TRUE(mZorva->getHashChain([&](const auto& h) { hashes = h; }).isOk());
    ASSERT_EQ(2u, hashes.size());
    EXPECT_EQ(zero, hashes[0]);
    EXPECT_EQ(Hash(ibase), hashes[1]);

    // The process id and pointer are the server's to fill; the architecture is the service's.
    int infos = 0;
    DebugInfo info{};
    ASSERT_TRUE(mZorva->getDebugInfo([&](const DebugInfo& i) {
                          ++infos;
                          info = i;
                      }).isOk());
    EXPECT_EQ(1, infos);
    EXPECT_EQ(DebugInfo::Architecture::IS_64BIT, info.arch);

    sp<Recipient> recipient = new Recipient();
    EXPECT_TRUE(mZorva->linkToDeath(recipient, 7));
    EXPECT_TRUE(mZorva->unlinkToDeath(recipient));
    EXPECT_TRUE(mZorva->setHALInstrumentation().isOk());
    EXPECT_TRUE(mZorva->notifySyspropsChanged().isOk());

    // debug (what lshal --debug calls) writes nothing and keeps nothing of what it is given.
    Pipe pipe;
    NativeHandle native = makeHandle({pipe.write.get()}, {});
    ASSERT_NE(nullptr, native);
    EXPECT_TRUE(mZorva->debug(hidl_handle(native.get()), {}).isOk());
    pipe.write.reset();
    EXPECT_TRUE(seesEndOfFile(pipe.read.get(), kDeadline)) << "nothing written, nothing kept";
}

// Keep this case last: where the manager lets the second program replace the first, the
// service has to be started again.
TEST_P(ZorvaHidlTest, ASecondRegistrationOfTheInstanceIsRefusedWhileTheFirstLives) {
    if (GetParam() != "default") GTEST_SKIP() << "the service program registers \"default\"";
    Pipe pipe;
    const std::string name = nameFor("first");
    ASSERT_NO_FATAL_FAILURE(store(name, {pipe.write.get()}, {42}));

    const pid_t second = zorva_vts::startServiceProgram();
    ASSERT_GT(second, 0);
    // Refused, the second program ends with status 1. Let in, it serves: a fresh look-up then
    // reaches a service that has never heard of the first's entry.
    int code = -1;
    bool tookOver = false;
    waitUntil([&] {
        code = exitCode(second, milliseconds(0));
        if (code != -1) return true;
        sp<IZorva> registered = IZorva::tryGetService(GetParam());
        tookOver = registered != nullptr && fetch(registered, name).result == 0;
        return tookOver;
    });
    if (code == -1) stop(second);
    if (tookOver) {
        zorva_vts::restoreService();
        ASSERT_FALSE(zorva_vts::managerRefusesSecondRegistration())
                << "the second program took over \"" << GetParam() << "\"";
        GTEST_SKIP() << "the device's service manager let a second registration of \"" << GetParam()
                     << "\" replace the first";
    }
    EXPECT_EQ(1, code) << "the second program ends at once with status 1";

    // The first still serves, through the proxy it had and through a fresh look-up.
    for (const sp<IZorva>& zorva : {mZorva, IZorva::getService(GetParam())}) {
        ASSERT_NE(nullptr, zorva);
        const Fetched fetched = fetch(zorva, name);
        EXPECT_EQ(1, fetched.result);
        ASSERT_EQ(1u, fetched.fds.size());
        EXPECT_TRUE(sameFile(pipe.write.get(), fetched.fds[0].get()));
        EXPECT_EQ(std::vector<int>{42}, fetched.ints);
    }
}

INSTANTIATE_TEST_SUITE_P(PerInstance, ZorvaHidlTest,
                         ::testing::ValuesIn(zorva_vts::instanceNames()),
                         ::android::hardware::PrintInstanceNameToString);

// The other process of a round trip: fetches NAME from INSTANCE and writes TEXT through each of
// its descriptors. Exit status 0 when the name was stored and every write went through.
int peerMain(int argc, char** argv) {
    if (argc != 3) return 2;
    const char* text = argv[2];
    sp<IZorva> zorva = IZorva::tryGetService(argv[0]);
    if (zorva == nullptr) return 2;
    bool wrote = false;
    Return<void> ret = zorva->GetAppFlag(argv[1], [&](int32_t result, const hidl_handle& fd) {
        const native_handle_t* native = fd.getNativeHandle();
        wrote = result == 1 && native != nullptr && native->numFds > 0;
        const ssize_t length = static_cast<ssize_t>(strlen(text));
        for (int i = 0; wrote && i < native->numFds; ++i) {
            wrote = write(native->data[i], text, length) == length;
        }
    });
    return ret.isOk() && wrote ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], kPeerCommand) == 0) return peerMain(argc - 2, argv + 2);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
