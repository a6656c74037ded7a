// The service program itself, with the service manager, across real processes.
#include <android/hardware/zorva/1.0/IZorva.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Spawn.h"

extern char** environ;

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

// Starts a program with its standard output in a file; kills and reaps it when it goes.
class Program {
public:
    Program(std::vector<std::string> argv, const std::string& outPath = "/dev/null") {
        argv = testsupport::programCommand(std::move(argv));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        EXPECT_EQ(0, posix_spawn(&mPid, args[0], &actions, nullptr, args.data(), environ));
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() { kill(SIGKILL); }

    void kill(int signal) {
        if (mPid <= 0) return;
        ::kill(mPid, signal);
        wait();
    }
    // The exit status, or -1 when it did not exit within the time.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (mPid > 0) {
            int status = 0;
            const pid_t done = waitpid(mPid, &status, WNOHANG);
            if (done == mPid) {
                mPid = 0;
                mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return mStatus;
    }
    pid_t pid() const { return mPid; }

private:
    pid_t mPid = 0;
    int mStatus = -1;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program to completion and answers its exit status and standard output.
std::pair<int, std::string> run(std::vector<std::string> argv, const std::string& outPath) {
    Program program(std::move(argv), outPath);
    const int status = program.wait();
    return {status, readFile(outPath)};
}

struct Pipe {
    Pipe() { EXPECT_EQ(0, pipe2(fds, O_CLOEXEC)); }
    ~Pipe() {
        for (int fd : fds) {
            if (fd >= 0) close(fd);
        }
    }
    void closeWrite() {
        close(fds[1]);
        fds[1] = -1;
    }
    std::string readSome() {
        char buffer[64];
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        return n > 0 ? std::string(buffer, n) : std::string();
    }
    int fds[2] = {-1, -1};
};

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        alarm(60);
        char dir[] = "/tmp/zorva-service-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        mDir = dir;
        setenv("HWBINDER_DIR", (mDir + "/hwbinder").c_str(), 1);
        mServiceOut = mDir + "/service.out";
    }
    void TearDown() override {
        mService.reset();
        mManager.reset();
        std::string command = "rm -rf '" + mDir + "'";
        ASSERT_EQ(0, system(command.c_str()));
        alarm(0);
    }

    void startManager() {
        mManager = std::make_unique<Program>(std::vector<std::string>{SERVICE_MANAGER});
        for (int i = 0; i < 400 && IZorva::tryGetService("probe") == nullptr; ++i) {
            struct stat st;
            if (stat((mDir + "/hwbinder/hwservicemanager").c_str(), &st) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    sp<IZorva> startService() {
        mService = std::make_unique<Program>(std::vector<std::string>{SERVICE, "ignored", "--args"},
                                             mServiceOut);
        return IZorva::getService("default");
    }
    std::string peer(std::vector<std::string> args) {
        args.insert(args.begin(), PEER);
        auto [status, out] = run(args, mDir + "/peer.out");
        EXPECT_EQ(0, status) << out;
        return out;
    }

    std::string mDir;
    std::string mServiceOut;
    std::unique_ptr<Program> mManager;
    std::unique_ptr<Program> mService;
};

native_handle_t* makeHandle(std::vector<int> fds, std::vector<int> ints) {
    native_handle_t* native = native_handle_create(fds.size(), ints.size());
    for (size_t i = 0; i < fds.size(); ++i) native->data[i] = fds[i];
    for (size_t i = 0; i < ints.size(); ++i) native->data[fds.size() + i] = ints[i];
    return native;
}

TEST_F(ServiceTest, APipeStoredByOneProcessIsWrittenByAnother) {
    startManager();
    sp<IZorva> zorva = startService();
    ASSERT_NE(nullptr, zorva);
    EXPECT_TRUE(zorva->isRemote());

    Pipe first, second;
    native_handle_t* native = makeHandle({first.fds[1], second.fds[1]}, {7, -1, 65536});
    ASSERT_TRUE(zorva->SetAppFlag("pipes", hidl_handle(native)).isOk());
    native_handle_delete(native);
    first.closeWrite();

    EXPECT_EQ("result 1 fds 2 ints 7 -1 65536\n", peer({"get", "pipes"}));
    peer({"write", "pipes", "through the service", "second"});
    EXPECT_EQ("through the service", first.readSome());
    EXPECT_EQ("second", second.readSome());
    EXPECT_EQ("result 0 fds -1 ints\n", peer({"get", "never stored"}));

    // Replacing the name closes the service's clone of the first pipe: its reader sees the end.
    native_handle_t* replacement = makeHandle({second.fds[1]}, {});
    ASSERT_TRUE(zorva->SetAppFlag("pipes", hidl_handle(replacement)).isOk());
    native_handle_delete(replacement);
    EXPECT_EQ("", first.readSome()) << "end of file once the old clone is closed";

    const std::string out = readFile(mServiceOut);
    const std::regex expected(
            "=== zorva ===start service\n"
            "setappflag: name pipes, fd [0-9]+\n"
            "getappflag: name pipes\ngetappflag: name pipes, fd [0-9]+\n"
            "getappflag: name pipes\ngetappflag: name pipes, fd [0-9]+\n"
            "getappflag: name never stored\n"
            "setappflag: name pipes, fd [0-9]+\n");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

TEST_F(ServiceTest, TheBaseOperationsAnswerRemotely) {
    startManager();
    sp<IZorva> zorva = startService();
    ASSERT_NE(nullptr, zorva);
    EXPECT_TRUE(zorva->ping().isOk());
    hidl_vec<hidl_string> chain;
    ASSERT_TRUE(zorva->interfaceChain([&](const hidl_vec<hidl_string>& c) { chain = c; }).isOk());
    EXPECT_EQ((hidl_vec<hidl_string>{IZorva::descriptor, IBase::descriptor}), chain);
    hidl_string descriptor;
    ASSERT_TRUE(zorva->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; }).isOk());
    EXPECT_EQ(hidl_string(IZorva::descriptor), descriptor);
    size_t hashes = 0;
    hidl_array<uint8_t, 32> own;
    ASSERT_TRUE(zorva->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& h) {
                         hashes = h.size();
                         if (!h.size()) return;
                         own = h[0];
                     }).isOk());
    EXPECT_EQ(2u, hashes);
    EXPECT_EQ((hidl_array<uint8_t, 32>()), own);
    DebugInfo info;
    ASSERT_TRUE(zorva->getDebugInfo([&](const DebugInfo& i) { info = i; }).isOk());
    EXPECT_EQ(-1, info.pid);
    EXPECT_EQ(0u, info.ptr);
    EXPECT_EQ(DebugInfo::Architecture::IS_64BIT, info.arch);
}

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
    startManager();
    sp<IZorva> zorva = startService();
    ASSERT_NE(nullptr, zorva);
    sp<Recipient> recipient = new Recipient();
    ASSERT_TRUE(zorva->linkToDeath(recipient, 41));
    ASSERT_TRUE(zorva->linkToDeath(recipient, 42));
    ASSERT_TRUE(zorva->unlinkToDeath(recipient));  // the newer link goes

    mService->kill(SIGKILL);
    ASSERT_TRUE(recipient->waitFor(1));
    EXPECT_EQ(std::vector<uint64_t>{41}, recipient->cookies);

    bool called = false;
    Return<void> ret = zorva->GetAppFlag("x", [&](int32_t, const hidl_handle&) { called = true; });
    EXPECT_FALSE(ret.isOk());
    EXPECT_EQ(Status::EX_TRANSACTION_FAILED, ret.getStatus().exceptionCode());
    EXPECT_EQ(::android::DEAD_OBJECT, ret.getStatus().transactionError());
    EXPECT_FALSE(called);
    EXPECT_EQ(nullptr, IZorva::tryGetService("default")) << "the registration went with it";
}

TEST_F(ServiceTest, WithoutAManagerOnlyTheBannerAndExitStatusOne) {
    auto [status, out] = run({SERVICE}, mServiceOut);
    EXPECT_EQ(1, status);
    EXPECT_EQ("=== zorva ===start service\n", out);
}

}  // namespace
