// SPDX-License-Identifier: Apache-2.0
// The registry with real descriptors: what it stores is a clone the kernel can tell apart from
// the caller's descriptor, and what it closes is really closed.
#include <android/hardware/zorva/1.0/implementation/Zorva.h>

#include <android/hardware/zorva/1.0/implementation/Footprint.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FailingAllocation.h"
#include "FdCount.h"
#include "PipeProbe.h"
#include "Wait.h"

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::zorva::V1_0::implementation::footprintOf;
using ::android::hardware::zorva::V1_0::implementation::Limits;
using ::android::hardware::zorva::V1_0::implementation::NameBTree;
using ::android::hardware::zorva::V1_0::implementation::Zorva;

namespace {

// Captures what the registry prints to one of the standard streams while it lives (into a file
// of the test's choosing: /dev/null discards it).
class CapturedStream {
public:
    explicit CapturedStream(FILE* stream, FILE* into = tmpfile())
        : mStream(stream), mFd(fileno(stream)), mFile(into) {
        fflush(mStream);
        mSaved = dup(mFd);
        dup2(fileno(mFile), mFd);
    }
    ~CapturedStream() {
        restore();
        if (mFile != nullptr) fclose(mFile);
    }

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
    FILE* mFile;
};

using testsupport::Pipe;
using testsupport::sameFile;
using testsupport::seesEndOfFile;
using testsupport::waitUntil;

// Closes happen off the calling thread: what a store let go of is closed soon after, not during it.
constexpr auto kCloseDeadline = std::chrono::seconds(20);

bool openCountBecomes(size_t expected) {
    return waitUntil([&] { return testsupport::openFdCount() == expected; }, kCloseDeadline);
}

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
    EXPECT_TRUE(waitUntil([&] { return seesEndOfFile(first.readFd()); }, kCloseDeadline))
            << "the first clone must be closed";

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

// A lookup's clone lies in the call's frame up to 32 elements and on the heap past that; both
// come back whole, and both are closed once the callback returns.
TEST_F(ZorvaRegistryTest, HandlesOfEverySizeComeBackWholeAndAreClosedAfterTheCallback) {
    Pipe a, b;
    for (const size_t ints : {size_t{0}, size_t{30}, size_t{31}, size_t{NATIVE_HANDLE_MAX_INTS}}) {
        std::vector<int> values(ints);
        for (size_t i = 0; i < ints; ++i) values[i] = static_cast<int>(i) * 3 - 7;
        Handle handle({a.writeFd(), b.writeFd()}, values);
        const std::string name = "sized-" + std::to_string(ints);
        ASSERT_TRUE(mRegistry->SetAppFlag(name.c_str(), handle.handle).isOk());

        CapturedStream out(stdout);
        const size_t openBefore = testsupport::openFdCount();
        const Answer answer = get(mRegistry, name.c_str());
        closeAll(answer);
        EXPECT_EQ(openBefore, testsupport::openFdCount()) << "the clone is closed: " << ints;
        ASSERT_EQ(2, answer.numFds) << ints;
        ASSERT_EQ(2 + ints, answer.data.size()) << ints;
        EXPECT_EQ(values, std::vector<int>(answer.data.begin() + 2, answer.data.end())) << ints;
        EXPECT_EQ("getappflag: name " + name + "\ngetappflag: name " + name + ", fd " +
                          std::to_string(answer.data[0]) + "\n",
                  out.text());
    }
}

// A lookup made from inside another's callback (a caller in the same process may) has a clone of
// its own: the outer one still works once the inner call has closed its clone.
TEST_F(ZorvaRegistryTest, ALookupInsideACallbackLeavesTheOuterCloneWorking) {
    Pipe first, second;
    Handle one({first.writeFd()}, {1});
    Handle two({second.writeFd()}, {2});
    ASSERT_TRUE(mRegistry->SetAppFlag("one", one.handle).isOk());
    ASSERT_TRUE(mRegistry->SetAppFlag("two", two.handle).isOk());
    bool outerWorks = false;
    Answer inner;
    ASSERT_TRUE(mRegistry
                        ->GetAppFlag("one",
                                     [&](int32_t, const hidl_handle& fd) {
                                         inner = get(mRegistry, "two");
                                         outerWorks = fd->numFds == 1 && fd->data[1] == 1 &&
                                                      sameFile(fd->data[0], first.writeFd());
                                     })
                        .isOk());
    EXPECT_TRUE(outerWorks);
    ASSERT_EQ(1u, inner.dupedFds.size());
    EXPECT_TRUE(sameFile(inner.dupedFds[0], second.writeFd()));
    EXPECT_EQ((std::vector<int>{inner.data[0], 2}), inner.data);
    closeAll(inner);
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

// A line's number is written whole, by its last digit, whether it lands where the lines' buffer
// has room to spare (later calls) or at its very end (a fresh registry's first lines).
TEST(ZorvaRegistryLinesTest, TheFirstElementIsShownWholeWhereverItLands) {
    for (const int first : {0, -1, 7, 4096, INT_MAX, INT_MIN}) {
        for (const size_t length : {1, 6, 13, 40}) {
            const std::string name(length, 'n');
            SCOPED_TRACE(std::to_string(first) + " after a name of " + std::to_string(length));
            sp<Zorva> registry = new Zorva();
            Handle handle({}, {first, 1});
            CapturedStream out(stdout);
            ASSERT_TRUE(registry->SetAppFlag(name, handle.handle).isOk());
            EXPECT_EQ(1, get(registry, name).result);
            EXPECT_EQ(1, get(registry, name).result);
            const std::string shown = ", fd " + std::to_string(first) + "\n";
            const std::string got =
                    "getappflag: name " + name + "\ngetappflag: name " + name + shown;
            EXPECT_EQ("setappflag: name " + name + shown + got + got, out.text());
        }
    }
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
    EXPECT_NE(std::string::npos, errors.find("setappflag: name flag (4 bytes): cannot clone"))
            << errors;
    EXPECT_NE(std::string::npos, errors.find("getappflag: name flag (4 bytes): cannot clone"))
            << errors;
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

// A name is the caller's, byte for byte, in the map; only the log lines show it escaped, so that
// no name can end its line early or forge another.
TEST_F(ZorvaRegistryTest, LogLinesShowControlBytesEscapedWhileTheNameStaysTheCallers) {
    struct Row {
        std::string name;
        std::string shown;
    } rows[] = {
            {"a\nsetappflag: name forged, fd 3", "a\\x0asetappflag: name forged, fd 3"},
            {"tab\there\r", "tab\\x09here\\x0d"},
            {"back\\slash", "back\\\\slash"},
            {"del\x7f\x01\x1f", "del\\x7f\\x01\\x1f"},
            {"caf\xc3\xa9 ~",
             "caf\xc3\xa9 ~"},       // bytes from 0x80 up and printable ones as they are
            {"x\\x0a", "x\\\\x0a"},  // an escape's look-alike stays apart from it
    };
    int value = 0;
    for (const Row& row : rows) {
        Handle handle({}, {++value});
        const std::string fd = ", fd " + std::to_string(value) + "\n";
        CapturedStream out(stdout);
        ASSERT_TRUE(mRegistry->SetAppFlag(row.name, handle.handle).isOk());
        const Answer stored = get(mRegistry, row.name);
        EXPECT_EQ("setappflag: name " + row.shown + fd + "getappflag: name " + row.shown +
                          "\ngetappflag: name " + row.shown + fd,
                  out.text())
                << row.shown;
        EXPECT_EQ(std::vector<int>{value}, stored.data) << row.shown;
        if (row.shown != row.name) {
            EXPECT_EQ(0, get(mRegistry, row.shown).result) << row.shown;
        }
    }
}

// Holds the soft descriptor limit at a small value while it lives.
class SoftDescriptorLimit {
public:
    explicit SoftDescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &mSaved);
        rlimit lowered = mSaved;
        lowered.rlim_cur = soft;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~SoftDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &mSaved); }

private:
    rlimit mSaved{};
};

bool holds(const sp<Zorva>& registry, const hidl_string& name, int numFds) {
    const Answer answer = get(registry, name);
    closeAll(answer);
    return answer.result == 1 && answer.numFds == numFds;
}

// Under a limit of 128 the reserve is half of it: the stored clones may hold 64 descriptors. A
// store past that keeps what was stored; one that adds none (a replacement of as many, or a
// handle of integers only) goes through.
TEST_F(ZorvaRegistryTest, StoresThatWouldTakeTheDescriptorReserveAreRefused) {
    Pipe pipe;
    Handle many(std::vector<int>(32, pipe.writeFd()));
    Handle one({pipe.writeFd()});
    Handle integers({}, {5});
    std::string errors;
    {
        CapturedStream err(stderr);
        const size_t openBefore = testsupport::openFdCount();
        SoftDescriptorLimit limit(128);
        ASSERT_LT(openBefore + 64 + 32, 128u) << "the test needs room for the clones";
        EXPECT_TRUE(mRegistry->SetAppFlag("a", many.handle).isOk());
        EXPECT_TRUE(mRegistry->SetAppFlag("b", many.handle).isOk());
        EXPECT_TRUE(mRegistry->SetAppFlag("c", one.handle).isOk());  // refused
        EXPECT_TRUE(mRegistry->SetAppFlag("a", many.handle).isOk());
        EXPECT_TRUE(mRegistry->SetAppFlag("d", integers.handle).isOk());
        EXPECT_TRUE(openCountBecomes(openBefore + 64));
        errors = err.text();
        EXPECT_TRUE(holds(mRegistry, "a", 32));
        EXPECT_TRUE(holds(mRegistry, "b", 32));
        EXPECT_EQ(0, get(mRegistry, "c").result);
        EXPECT_TRUE(holds(mRegistry, "d", 0));

        // What a replacement frees counts once it is closed: "b" gives its 32 back, so "c" fits.
        const size_t openWithB = testsupport::openFdCount();
        EXPECT_TRUE(mRegistry->SetAppFlag("b", integers.handle).isOk());
        EXPECT_TRUE(openCountBecomes(openWithB - 32));
        EXPECT_TRUE(mRegistry->SetAppFlag("c", many.handle).isOk());
        EXPECT_TRUE(holds(mRegistry, "c", 32));
    }
    EXPECT_EQ(1u, std::count(errors.begin(), errors.end(), '\n')) << errors;
    EXPECT_EQ(0u,
              errors.find("E android.hardware.zorva@1.0::Zorva: setappflag: name c (1 bytes): 1 "
                          "more descriptors would leave fewer than the reserve free, kept "
                          "what was stored\n"))
            << errors;
}

// What an entry takes of the memory bound: its name with the NUL, the map's share and its
// handle's memory.
size_t entryCost(const hidl_string& name, const hidl_handle& handle) {
    return name.size() + 1 + NameBTree::kBytesPerEntry + footprintOf(handle.getNativeHandle());
}

// Names, integers and each entry's own share count against one bound. A store past it keeps
// what was stored and answers as a failed clone: the name stays absent, or keeps its handle.
TEST(ZorvaRegistryBoundsTest, EntriesPastTheMemoryBoundAreRefused) {
    const hidl_handle none;
    Handle empty({});
    Handle one({}, {1});
    Handle full({}, std::vector<int>(1024, 7));
    Limits limits;
    // "a" and "b" with 1024 integers each, and the empty name with an empty handle.
    limits.memoryBytes = 2 * entryCost("a", full.handle) + entryCost("", empty.handle);
    sp<Zorva> registry = new Zorva(limits);
    struct Step {
        const char* name;
        const hidl_handle& handle;
        bool stored;
        int ints;  // what the name then holds: -1 absent or without a native handle
    } steps[] = {
            {"a", full.handle, true, 1024},
            {"b", full.handle, true, 1024},
            {"c", empty.handle, false, -1},  // one byte of name more than there is room for
            {"", empty.handle, true, 0},     // exactly the room left: its entry counts
            {"", one.handle, false, 0},      // one integer more: the empty handle stays
            {"a", none, true, -1},           // a replace gives back the integers it drops
            {"", one.handle, true, 1},
            {"d", full.handle, false, -1},  // 1024 integers more than the room left
    };
    size_t refusals = 0;
    std::string errors;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("name '") + step.name + "'");
        CapturedStream out(stdout);
        CapturedStream err(stderr);
        ASSERT_TRUE(registry->SetAppFlag(step.name, step.handle).isOk());
        refusals += step.stored ? 0 : 1;
        const Answer answer = get(registry, step.name);
        errors += err.text();
        EXPECT_EQ(answer.result, step.ints >= 0 || step.stored ? 1 : 0);
        EXPECT_EQ(answer.hasHandle ? static_cast<int>(answer.data.size()) : -1, step.ints);
    }
    EXPECT_EQ(refusals, static_cast<size_t>(std::count(errors.begin(), errors.end(), '\n')))
            << errors;
    EXPECT_NE(errors.find("E android.hardware.zorva@1.0::Zorva: setappflag: name c (1 bytes): "
                          "the entries would take more than " +
                          std::to_string(limits.memoryBytes) + " bytes, kept what was stored\n"),
              std::string::npos)
            << errors;
}

// A registry made as the service makes it has the fixed bound of 64 MiB, whatever the
// environment says (it reads none, not even the variable that once raised the bound).
TEST(ZorvaRegistryBoundsTest, TheServicesRegistryHasTheFixedBound) {
    setenv("ZORVA_NAME_MEMORY_MIB", "1024", 1);
    sp<Zorva> registry = new Zorva();
    unsetenv("ZORVA_NAME_MEMORY_MIB");
    const std::string big(16u << 20, 'n');
    Handle handle({}, {1});
    std::string errors;
    std::vector<int32_t> results;
    {
        // The lines show every name whole: not for the test's log.
        CapturedStream out(stdout, fopen("/dev/null", "w"));
        CapturedStream err(stderr);
        for (char last : {'1', '2', '3', '4'}) {
            ASSERT_TRUE(registry->SetAppFlag(big + last, handle.handle).isOk());
        }
        ASSERT_TRUE(registry->SetAppFlag("small", handle.handle).isOk());
        errors = err.text();
        for (char last : {'3', '4'}) results.push_back(get(registry, big + last).result);
        results.push_back(get(registry, "small").result);
    }
    // Three names of 16 MiB and a small entry fit into 64 MiB; a fourth does not.
    EXPECT_EQ(results, (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ(1, std::count(errors.begin(), errors.end(), '\n')) << errors.substr(0, 2000);
    EXPECT_NE(errors.find("(16777217 bytes): the entries would take more than 67108864 bytes"),
              std::string::npos)
            << errors.substr(0, 2000);
}

// The lines on standard error show a name cut short, escaped, with its size, so that a caller
// cannot fill the service's log with its names, nor forge a line.
TEST(ZorvaRegistryBoundsTest, RefusalLinesShowTheStartOfTheNameEscapedAndItsSize) {
    Limits limits;
    limits.memoryBytes = 0;  // every store is refused
    sp<Zorva> registry = new Zorva(limits);
    std::string escapes;
    for (int i = 0; i < 256; ++i) escapes += "\\x1b";
    struct Row {
        std::string name;
        std::string shown;
    } rows[] = {
            {"", " (0 bytes)"},
            {"a\nsetappflag: b\\", "a\\x0asetappflag: b\\\\ (16 bytes)"},
            {std::string("up to\0the NUL", 13), "up to (13 bytes)"},
            {std::string(256, 'n'), std::string(256, 'n') + " (256 bytes)"},
            {std::string(257, 'n'), std::string(256, 'n') + "... (257 bytes)"},
            {std::string(300, '\x1b'), escapes + "... (300 bytes)"},
            {std::string(4u << 20, 'z'), std::string(256, 'z') + "... (4194304 bytes)"},
    };
    Handle handle({}, {1});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown.substr(0, 40));
        CapturedStream out(stdout);
        CapturedStream err(stderr);
        ASSERT_TRUE(
                registry->SetAppFlag(hidl_string(row.name.data(), row.name.size()), handle.handle)
                        .isOk());
        EXPECT_EQ(err.text(), "E android.hardware.zorva@1.0::Zorva: setappflag: name " + row.shown +
                                      ": the entries would take more than 0 bytes, kept what "
                                      "was stored\n");
    }
}

// Standard output whose reader is gone: the calls go on, the entries are stored, and the loss
// is said once, until lines go out again.
TEST_F(ZorvaRegistryTest, LinesThatStandardOutputDoesNotTakeAreSaidLostOnce) {
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    Handle handle({}, {5});
    auto storeAll = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            EXPECT_TRUE(mRegistry->SetAppFlag("flag-" + std::to_string(i), handle.handle).isOk());
        }
    };
    std::string errors, written;
    {
        CapturedStream err(stderr);
        {
            Pipe unread;
            unread.closeRead();
            fflush(stdout);
            const int saved = dup(STDOUT_FILENO);
            dup2(unread.writeFd(), STDOUT_FILENO);
            storeAll(0, 3);
            {
                CapturedStream out(stdout);  // a reader again, for one store
                storeAll(3, 4);
                written = out.text();
            }
            storeAll(4, 6);
            dup2(saved, STDOUT_FILENO);
            close(saved);
        }
        errors = err.text();
    }
    sigaction(SIGPIPE, &previous, nullptr);
    const std::string lost =
            "E android.hardware.zorva@1.0::Zorva: standard output does not take the call lines "
            "(Broken pipe); they are lost until it does\n";
    EXPECT_EQ(errors, lost + lost);
    EXPECT_EQ(written, "setappflag: name flag-3, fd 5\n");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(1, get(mRegistry, "flag-" + std::to_string(i)).result);
}

// Every allocation of a store of a new name fails in turn. Nothing is thrown out of the call;
// a store that could not allocate its entry releases its clone (off the calling thread) and keeps
// what was stored.
TEST_F(ZorvaRegistryTest, AStoreThatCannotAllocateReleasesItsCloneAndKeepsWhatWasStored) {
    Pipe kept, offered;
    Handle old({kept.writeFd()});
    ASSERT_TRUE(mRegistry->SetAppFlag("kept", old.handle).isOk());
    Handle integers({}, {1});
    // A full leaf, so that the insertion also needs a new one.
    for (int i = 0; i < 14; ++i) {
        ASSERT_TRUE(mRegistry->SetAppFlag("filler-" + std::to_string(i), integers.handle).isOk());
    }
    Handle fresh({offered.writeFd()});
    const size_t openBefore = testsupport::openFdCount();
    std::string errors;
    int entryFailures = 0;
    size_t stored = 0;
    for (int allocation = 0;; ++allocation) {
        const hidl_string name = ("fresh-" + std::to_string(allocation)).c_str();
        {
            CapturedStream out(stdout);
            CapturedStream err(stderr);
            gAllocationsBeforeFailure = allocation;
            EXPECT_NO_THROW(mRegistry->SetAppFlag(name, fresh.handle).isOk());
            const bool failed = gAllocationsBeforeFailure == -1;
            gAllocationsBeforeFailure = -1;
            errors = err.text();
            if (!failed) break;
        }
        const bool kept = holds(mRegistry, name, 1);
        stored += kept ? 1 : 0;
        EXPECT_TRUE(openCountBecomes(openBefore + stored)) << allocation;
        if (!kept) {
            EXPECT_NE(std::string::npos, errors.find("kept what was stored")) << errors;
        }
        if (errors.find("out of memory for the entry") != std::string::npos) ++entryFailures;
        ASSERT_LT(allocation, 100);
    }
    EXPECT_GE(entryFailures, 2) << "the key and the new leaf";
    EXPECT_TRUE(holds(mRegistry, "kept", 1));
}

// The lines of a lookup that lacks memory for them, failing each allocation in turn: the call
// always answers and says what it lost; a line goes out whole or not at all, and the second is
// made whole by itself where the first was lost. A name past what the lines' buffer keeps between
// calls makes them allocate.
TEST_F(ZorvaRegistryTest, ALookupThatCannotAllocateItsLinesSaysSoAndAnswers) {
    const std::string longName(70 * 1024, 'n');
    const hidl_string name = longName.c_str();
    Pipe pipe;
    Handle handle({pipe.writeFd()});
    ASSERT_TRUE(mRegistry->SetAppFlag(name, handle.handle).isOk());
    bool secondAlone = false;
    bool none = false;
    for (int allocation = 0;; ++allocation) {
        CapturedStream out(stdout);
        CapturedStream err(stderr);
        // The callback allocates nothing (one reference fits in std::function): only the
        // registry meets the failure.
        struct Seen {
            int stored;
            int32_t result = -1;
            int lent = -1;
            bool works = false;
        } seen{pipe.writeFd()};
        gAllocationsBeforeFailure = allocation;
        EXPECT_TRUE(mRegistry
                            ->GetAppFlag(name,
                                         [&seen](int32_t answered, const hidl_handle& fd) {
                                             seen.result = answered;
                                             seen.lent = fd->data[0];
                                             seen.works = sameFile(seen.lent, seen.stored);
                                         })
                            .isOk());
        const bool failed = gAllocationsBeforeFailure == -1;
        gAllocationsBeforeFailure = -1;
        ASSERT_EQ(1, seen.result);
        EXPECT_TRUE(seen.works);
        const std::string first = "getappflag: name " + longName + "\n";
        const std::string second =
                "getappflag: name " + longName + ", fd " + std::to_string(seen.lent) + "\n";
        const std::string lines = out.text();
        if (!failed) {
            EXPECT_TRUE(lines == first + second) << allocation;
            break;
        }
        EXPECT_TRUE(lines.empty() || lines == second) << allocation << ": " << lines.size();
        secondAlone = secondAlone || lines == second;
        none = none || lines.empty();
        const std::string errors = err.text();
        EXPECT_NE(std::string::npos, errors.find("getappflag: name nnnn")) << allocation;
        EXPECT_NE(std::string::npos, errors.find("out of memory for the log line")) << allocation;
        ASSERT_LT(allocation, 10);
    }
    EXPECT_TRUE(secondAlone) << "a second line made without the first";
    EXPECT_TRUE(none) << "a second line that lacked memory takes the first with it";
}

}  // namespace
