// The registry with real descriptors: what it stores is a clone the kernel can tell apart from
// the caller's descriptor, and what it closes is really closed.
#include <android/hardware/zorva/1.0/implementation/Zorva.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PipeProbe.h"

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::zorva::V1_0::implementation::Zorva;

namespace {

// Captures what the registry prints to one of the standard streams while it lives.
class CapturedStream {
public:
    CapturedStream(FILE* stream) : mStream(stream), mFd(fileno(stream)) {
        fflush(mStream);
        mSaved = dup(mFd);
        mFile = tmpfile();
        dup2(fileno(mFile), mFd);
    }
    ~CapturedStream() { restore(); }

    std::string text() {
        restore();
        std::string out;
        rewind(mFile);
        char buffer[256];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), mFile)) > 0) out.append(buffer, n);
        return out;
    }

private:
    void restore() {
        if (mSaved < 0) return;
        fflush(mStream);
        dup2(mSaved, mFd);
        close(mSaved);
        mSaved = -1;
    }

    FILE* mStream;
    int mFd;
    int mSaved = -1;
    FILE* mFile = nullptr;
};

using testsupport::Pipe;
using testsupport::sameFile;
using testsupport::seesEndOfFile;

// A native handle over the given descriptors and integers, borrowed by the hidl_handle.
struct Handle {
    Handle(std::vector<int> fds, std::vector<int> ints = {}) {
        native = native_handle_create(fds.size(), ints.size());
        for (size_t i = 0; i < fds.size(); ++i) native->data[i] = fds[i];
        for (size_t i = 0; i < ints.size(); ++i) native->data[fds.size() + i] = ints[i];
        handle = native;
    }
    ~Handle() { native_handle_delete(native); }
    native_handle_t* native;
    hidl_handle handle;
};

struct Answer {
    int calls = 0;
    int32_t result = -1;
    bool hasHandle = false;
    std::vector<int> data;
    int numFds = 0;
    std::vector<int> dupedFds;  // duplicates made inside the callback, owned by the test
};

Answer get(const sp<Zorva>& registry, const hidl_string& name) {
    Answer answer;
    EXPECT_TRUE(registry->GetAppFlag(name,
                                     [&](int32_t result, const hidl_handle& fd) {
                                         ++answer.calls;
                                         answer.result = result;
                                         const native_handle_t* native = fd.getNativeHandle();
                                         answer.hasHandle = native != nullptr;
                                         if (native == nullptr) return;
                                         answer.numFds = native->numFds;
                                         answer.data.assign(
                                                 native->data,
                                                 native->data + native->numFds + native->numInts);
                                         for (int i = 0; i < native->numFds; ++i) {
                                             answer.dupedFds.push_back(
                                                     fcntl(native->data[i], F_DUPFD_CLOEXEC, 0));
                                         }
                                     })
                        .isOk());
    return answer;
}

void closeAll(const Answer& answer) {
    for (int fd : answer.dupedFds) close(fd);
}

class ZorvaRegistryTest : public ::testing::Test {
protected:
    sp<Zorva> mRegistry = new Zorva();
};

TEST_F(ZorvaRegistryTest, UnknownNameAnswersZeroEmptyAndLogsOneLine) {
    CapturedStream out(stdout);
    const Answer answer = get(mRegistry, "never");
    EXPECT_EQ("getappflag: name never\n", out.text());
    EXPECT_EQ(1, answer.calls);
    EXPECT_EQ(0, answer.result);
    EXPECT_FALSE(answer.hasHandle);
}

TEST_F(ZorvaRegistryTest, StoredCloneWorksAfterCallerClosesItsDescriptor) {
    Pipe pipe;
    {
        Handle handle({pipe.writeFd()});
        ASSERT_TRUE(mRegistry->SetAppFlag("flag", handle.handle).isOk());
    }
    pipe.closeWrite();
    EXPECT_FALSE(seesEndOfFile(pipe.readFd())) << "the registry's clone keeps the pipe open";

    const Answer answer = get(mRegistry, "flag");
    ASSERT_EQ(1, answer.result);
    ASSERT_EQ(1u, answer.dupedFds.size());
    ASSERT_EQ(1, write(answer.dupedFds[0], "x", 1));
    char c = 0;
    ASSERT_EQ(1, read(pipe.readFd(), &c, 1));
    EXPECT_EQ('x', c);
    closeAll(answer);
}

TEST_F(ZorvaRegistryTest, ReplacingANameClosesTheOldClone) {
    Pipe first, second;
    {
        Handle a({first.writeFd()});
        ASSERT_TRUE(mRegistry->SetAppFlag("flag", a.handle).isOk());
    }
    first.closeWrite();
    {
        Handle b({second.writeFd()});
        ASSERT_TRUE(mRegistry->SetAppFlag("flag", b.handle).isOk());
    }
    EXPECT_TRUE(seesEndOfFile(first.readFd())) << "the first clone must be closed";

    const Answer answer = get(mRegistry, "flag");
    ASSERT_EQ(1u, answer.dupedFds.size());
    EXPECT_TRUE(sameFile(answer.dupedFds[0], second.writeFd()));
    closeAll(answer);
}

TEST_F(ZorvaRegistryTest, EachLookupHandsOutAFreshCloneAndLogsItsNumber) {
    Pipe pipe;
    Handle handle({pipe.writeFd()});
    ASSERT_TRUE(mRegistry->SetAppFlag("flag", handle.handle).isOk());

    CapturedStream out(stdout);
    const Answer one = get(mRegistry, "flag");
    const Answer two = get(mRegistry, "flag");
    const std::string log = out.text();

    ASSERT_EQ(1u, one.data.size());
    ASSERT_EQ(1u, two.data.size());
    EXPECT_NE(pipe.writeFd(), one.data[0]);
    EXPECT_TRUE(sameFile(one.dupedFds[0], pipe.writeFd()));
    EXPECT_TRUE(sameFile(two.dupedFds[0], pipe.writeFd()));
    EXPECT_EQ("getappflag: name flag\ngetappflag: name flag, fd " + std::to_string(one.data[0]) +
                      "\ngetappflag: name flag\ngetappflag: name flag, fd " +
                      std::to_string(two.data[0]) + "\n",
              log);
    closeAll(one);
    closeAll(two);
}

TEST_F(ZorvaRegistryTest, LookupClosesItsCloneWhenTheCallbackReturns) {
    Pipe pipe;
    {
        Handle handle({pipe.writeFd()});
        ASSERT_TRUE(mRegistry->SetAppFlag("flag", handle.handle).isOk());
    }
    pipe.closeWrite();
    int lent = -1;
    ASSERT_TRUE(mRegistry
                        ->GetAppFlag("flag",
                                     [&](int32_t, const hidl_handle& fd) { lent = fd->data[0]; })
                        .isOk());
    EXPECT_EQ(-1, fcntl(lent, F_GETFD)) << "the clone lent to the callback is closed afterwards";
}

TEST_F(ZorvaRegistryTest, SeveralDescriptorsAndIntegersComeBackWholeAndOnlyTheFirstIsLogged) {
    Pipe a, b;
    Handle handle({a.writeFd(), b.writeFd()}, {7, -3, 42});
    CapturedStream out(stdout);
    ASSERT_TRUE(mRegistry->SetAppFlag("multi", handle.handle).isOk());
    EXPECT_EQ("setappflag: name multi, fd " + std::to_string(a.writeFd()) + "\n", out.text());

    const Answer answer = get(mRegistry, "multi");
    ASSERT_EQ(2, answer.numFds);
    ASSERT_EQ(5u, answer.data.size());
    EXPECT_TRUE(sameFile(answer.dupedFds[0], a.writeFd()));
    EXPECT_TRUE(sameFile(answer.dupedFds[1], b.writeFd()));
    EXPECT_EQ((std::vector<int>{7, -3, 42}),
              std::vector<int>(answer.data.begin() + 2, answer.data.end()));
    closeAll(answer);
}

TEST_F(ZorvaRegistryTest, KeysCompareAsTextUpToTheFirstNul) {
    Handle one({}, {1});
    Handle two({}, {2});
    ASSERT_TRUE(mRegistry->SetAppFlag("", one.handle).isOk());
    ASSERT_TRUE(mRegistry->SetAppFlag("Name", two.handle).isOk());

    CapturedStream out(stdout);
    ASSERT_TRUE(mRegistry->SetAppFlag(hidl_string("a\0b", 3), one.handle).isOk());
    const Answer sameKey = get(mRegistry, hidl_string("a\0c", 3));
    EXPECT_EQ("setappflag: name a, fd 1\ngetappflag: name a\ngetappflag: name a, fd 1\n",
              out.text());

    struct Row {
        hidl_string name;
        int32_t result;
        std::vector<int> data;
    } rows[] = {
            {"", 1, {1}},  // the empty name is an ordinary key
            {"Name", 1, {2}},
            {"name", 0, {}},  // case matters
            {"NAME", 0, {}},
    };
    EXPECT_EQ(1, sameKey.result);
    for (const Row& row : rows) {
        const Answer answer = get(mRegistry, row.name);
        EXPECT_EQ(row.result, answer.result) << "name '" << row.name.c_str() << "'";
        EXPECT_EQ(row.data, answer.data) << "name '" << row.name.c_str() << "'";
    }
}

TEST_F(ZorvaRegistryTest, HandlesWithoutDataAreStoredAndAnswered) {
    hidl_handle none;
    Handle emptyData({});
    CapturedStream out(stdout);
    ASSERT_TRUE(mRegistry->SetAppFlag("none", none).isOk());
    ASSERT_TRUE(mRegistry->SetAppFlag("empty", emptyData.handle).isOk());
    const Answer noneAnswer = get(mRegistry, "none");
    const Answer emptyAnswer = get(mRegistry, "empty");
    EXPECT_EQ(
            "setappflag: name none, fd -1\nsetappflag: name empty, fd -1\n"
            "getappflag: name none\ngetappflag: name none, fd -1\n"
            "getappflag: name empty\ngetappflag: name empty, fd -1\n",
            out.text());
    EXPECT_EQ(1, noneAnswer.result);
    EXPECT_FALSE(noneAnswer.hasHandle);
    EXPECT_EQ(1, emptyAnswer.result);
    EXPECT_TRUE(emptyAnswer.hasHandle);
    EXPECT_TRUE(emptyAnswer.data.empty());
}

TEST_F(ZorvaRegistryTest, DestroyingTheRegistryClosesEveryClone) {
    Pipe pipe;
    {
        Handle handle({pipe.writeFd()});
        ASSERT_TRUE(mRegistry->SetAppFlag("a", handle.handle).isOk());
        ASSERT_TRUE(mRegistry->SetAppFlag("b", handle.handle).isOk());
    }
    pipe.closeWrite();
    EXPECT_FALSE(seesEndOfFile(pipe.readFd()));
    mRegistry = nullptr;
    EXPECT_TRUE(seesEndOfFile(pipe.readFd()));
}

// Leaves no descriptor free below the soft limit while it lives.
class DescriptorsExhausted {
public:
    DescriptorsExhausted() {
        getrlimit(RLIMIT_NOFILE, &mSaved);
        int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
        rlimit tight = mSaved;
        tight.rlim_cur = probe + 8;
        close(probe);
        setrlimit(RLIMIT_NOFILE, &tight);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) mFillers.push_back(fd);
    }
    ~DescriptorsExhausted() {
        for (int fd : mFillers) close(fd);
        setrlimit(RLIMIT_NOFILE, &mSaved);
    }

private:
    rlimit mSaved{};
    std::vector<int> mFillers;
};

TEST_F(ZorvaRegistryTest, WithoutFreeDescriptorsNothingStoredIsLost) {
    Pipe kept, offered;
    {
        Handle handle({kept.writeFd()});
        ASSERT_TRUE(mRegistry->SetAppFlag("flag", handle.handle).isOk());
    }
    Handle replacement({offered.writeFd()});
    Handle fresh({offered.writeFd()});

    Answer answer;
    std::string errors;
    {
        CapturedStream err(stderr);
        DescriptorsExhausted exhausted;
        EXPECT_TRUE(mRegistry->SetAppFlag("flag", replacement.handle).isOk());
        EXPECT_TRUE(mRegistry->SetAppFlag("new", fresh.handle).isOk());
        EXPECT_TRUE(mRegistry
                            ->GetAppFlag("flag",
                                         [&](int32_t result, const hidl_handle& fd) {
                                             answer.result = result;
                                             answer.hasHandle = fd.getNativeHandle() != nullptr;
                                             if (answer.hasHandle)
                                                 answer.data.assign(fd->data, fd->data + 1);
                                         })
                            .isOk());
        errors = err.text();
    }
    EXPECT_NE(std::string::npos, errors.find("setappflag: name flag: cannot clone")) << errors;
    EXPECT_NE(std::string::npos, errors.find("getappflag: name flag: cannot clone")) << errors;
    // The lookup still answered the stored, working descriptor.
    ASSERT_EQ(1, answer.result);
    ASSERT_TRUE(answer.hasHandle);
    EXPECT_TRUE(sameFile(answer.data[0], kept.writeFd()));

    const Answer after = get(mRegistry, "flag");
    ASSERT_EQ(1u, after.dupedFds.size());
    EXPECT_TRUE(sameFile(after.dupedFds[0], kept.writeFd())) << "the old entry stays";
    closeAll(after);
    EXPECT_EQ(0, get(mRegistry, "new").result) << "a failed store adds no entry";
}

}  // namespace
