// SPDX-License-Identifier: Apache-2.0
#include <cutils/native_handle.h>

#include <errno.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FdCount.h"
#include "PipeProbe.h"

using testsupport::FdLeakTest;
using testsupport::Pipe;

namespace {

// Exercises creating, validating, cloning and closing native handles. A table of counts runs
// through both ways of making a handle, in fresh memory and in the caller's storage, and valid
// says whether both must succeed. The remaining tests put pipe ends into handles and judge from
// the opposite end what is still open. The last one works in a forked child, which reports its
// result as an exit code.
struct Counts {
    int numFds;
    int numInts;
    bool valid;
};

class NativeHandleLimits : public ::testing::TestWithParam<Counts> {};

TEST_P(NativeHandleLimits, CreateAndInitAgree) {
    const Counts counts = GetParam();
    native_handle_t* created = native_handle_create(counts.numFds, counts.numInts);
    EXPECT_EQ(created != nullptr, counts.valid);
    if (created != nullptr) {
        // The version field holds the size of the struct; the functions tested below use it to
        // turn away a handle they do not recognise.
        EXPECT_EQ(created->version, static_cast<int>(sizeof(native_handle_t)));
        EXPECT_EQ(created->numFds, counts.numFds);
        EXPECT_EQ(created->numInts, counts.numInts);
        // Deleting frees the memory only. No close is needed, since the test put no descriptors
        // into the slots.
        EXPECT_EQ(native_handle_delete(created), 0);
    }

    // The storage has room for the largest handle, so a refusal can only come from the counts, not
    // from lack of space. It is local, so there is nothing to delete.
    NATIVE_HANDLE_DECLARE_STORAGE(storage, NATIVE_HANDLE_MAX_FDS, NATIVE_HANDLE_MAX_INTS);
    native_handle_t* initialised = native_handle_init(storage, counts.numFds, counts.numInts);
    EXPECT_EQ(initialised != nullptr, counts.valid);
}

// The limits are inclusive: 1024 of each is accepted, 1025 of either is not. The last entry is the
// lowest int, written as a subtraction because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(Counts, NativeHandleLimits,
                         ::testing::Values(Counts{0, 0, true}, Counts{1024, 1024, true},
                                           Counts{1025, 0, false}, Counts{0, 1025, false},
                                           Counts{-1, 0, false}, Counts{0, -1, false},
                                           Counts{-2147483647 - 1, 0, false}));

class NativeHandle : public FdLeakTest {};

TEST_F(NativeHandle, RejectsForeignVersion) {
    native_handle_t* h = native_handle_create(0, 0);
    h->version = 0;
    EXPECT_EQ(native_handle_close(h), -EINVAL);
    EXPECT_EQ(native_handle_clone(h), nullptr);
    EXPECT_EQ(native_handle_delete(h), -EINVAL);
    // The refused delete left the handle allocated, so its version can be put back and the memory
    // freed after all.
    h->version = sizeof(native_handle_t);
    EXPECT_EQ(native_handle_delete(h), 0);
    EXPECT_EQ(native_handle_close(nullptr), -EINVAL);
}

// The clone holds its own close-on-exec duplicates: the original going away leaves it working.
TEST_F(NativeHandle, CloneDuplicatesDescriptors) {
    Pipe pipe;
    native_handle_t* original = native_handle_create(1, 2);
    original->data[0] = pipe.releaseWrite();
    original->data[1] = 7;
    original->data[2] = -9;

    native_handle_t* clone = native_handle_clone(original);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->numFds, 1);
    EXPECT_EQ(clone->numInts, 2);
    EXPECT_EQ(clone->data[1], 7);
    EXPECT_EQ(clone->data[2], -9);
    EXPECT_NE(clone->data[0], original->data[0]);
    EXPECT_TRUE(testsupport::sameFile(clone->data[0], original->data[0]));
    EXPECT_TRUE(testsupport::isCloseOnExec(clone->data[0]));

    EXPECT_EQ(native_handle_close(original), 0);
    native_handle_delete(original);
    EXPECT_TRUE(testsupport::passesThrough(clone->data[0], pipe.readFd()));

    // This closes the last write end. The end of file that follows shows that neither the original
    // nor the clone left a duplicate open.
    native_handle_close(clone);
    native_handle_delete(clone);
    EXPECT_TRUE(testsupport::seesEndOfFile(pipe.readFd()));
}

TEST_F(NativeHandle, CloseReallyCloses) {
    // The handle takes one end of each pipe, so both directions are covered: a closed write end
    // shows as end of file, a closed read end as a broken pipe.
    Pipe toReader, toWriter;
    native_handle_t* h = native_handle_create(2, 0);
    h->data[0] = toReader.releaseWrite();
    h->data[1] = toWriter.releaseRead();
    EXPECT_EQ(native_handle_close(h), 0);
    EXPECT_TRUE(testsupport::seesEndOfFile(toReader.readFd()));
    EXPECT_TRUE(testsupport::seesBrokenPipe(toWriter.writeFd()));
    // A second close reports the already-closed descriptors.
    EXPECT_EQ(native_handle_close(h), -EBADF);
    native_handle_delete(h);
}

// Runs in a child: the descriptor limit is process-wide and cannot be undone for an
// unprivileged process.
TEST_F(NativeHandle, FailedCloneUnderDescriptorLimitLeavesNothingOpen) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr int kFds = 64;
        Pipe pipe;
        native_handle_t* h = native_handle_create(kFds, 0);
        for (int i = 0; i < kFds; ++i) h->data[i] = dup(pipe.writeFd());
        int highest = 0;
        // The limit set below bounds descriptor numbers, not how many are open, so it is worked
        // out from the highest number in use.
        for (int i = 0; i < kFds; ++i) highest = std::max(highest, h->data[i]);
        // Room for a couple of duplicates only: the clone fails part way.
        const rlimit limit = {static_cast<rlim_t>(highest) + 3, static_cast<rlim_t>(highest) + 3};
        // Numbers must stay below the limit. If highest is 70, the limit is 73 and only 71 and 72
        // are left above it, far fewer than the 64 duplicates a full clone needs.
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
        const size_t before = testsupport::openFdCount();
        errno = 0;
        native_handle_t* clone = native_handle_clone(h);
        // errno is saved at once, because the calls that follow may overwrite it.
        const int cloneErrno = errno;
        if (clone != nullptr) _exit(3);
        if (cloneErrno != EMFILE) _exit(4);
        if (testsupport::openFdCount() != before) _exit(5);
        // _exit ends the child without running the parent's exit handlers or returning into the
        // test runner.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit, so a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: setrlimit, 3: clone succeeded, 4: errno, 5: leak";
}

}  // namespace
