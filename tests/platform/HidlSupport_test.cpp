// SPDX-License-Identifier: Apache-2.0
#include <hidl/HidlSupport.h>

#include <stdint.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "FdCount.h"
#include "PipeProbe.h"

using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using testsupport::Pipe;

namespace {

// A handle owning the write end of the pipe.
native_handle_t* writerHandle(Pipe& pipe) {
    native_handle_t* h = native_handle_create(1, 1);
    h->data[0] = pipe.releaseWrite();
    h->data[1] = 42;
    return h;
}

class HidlHandle : public testsupport::FdLeakTest {};

TEST_F(HidlHandle, CopyIsAnIndependentClone) {
    Pipe pipe;
    hidl_handle original;
    original.setTo(writerHandle(pipe), /*shouldOwn=*/true);
    const int originalFd = original->data[0];
    {
        hidl_handle copy(original);
        ASSERT_NE(copy.getNativeHandle(), nullptr);
        EXPECT_NE(copy.getNativeHandle(), original.getNativeHandle());
        EXPECT_NE(copy->data[0], originalFd);
        EXPECT_TRUE(testsupport::sameFile(copy->data[0], originalFd));
        EXPECT_EQ(copy->data[1], 42);
    }
    // The copy closed only its own duplicate.
    EXPECT_TRUE(testsupport::passesThrough(originalFd, pipe.readFd()));
    original = hidl_handle();
    EXPECT_TRUE(testsupport::seesEndOfFile(pipe.readFd()));
}

TEST_F(HidlHandle, AssignmentFromPointerBorrows) {
    Pipe pipe;
    native_handle_t* raw = writerHandle(pipe);
    {
        hidl_handle borrowed(raw);
        hidl_handle assigned;
        assigned = raw;
        EXPECT_EQ(borrowed.getNativeHandle(), raw);
        EXPECT_EQ(assigned.getNativeHandle(), raw);
    }
    EXPECT_TRUE(testsupport::passesThrough(raw->data[0], pipe.readFd()));
    native_handle_close(raw);
    native_handle_delete(raw);
}

TEST_F(HidlHandle, CopyAssignmentReleasesWhatItOwned) {
    Pipe owned, other;
    hidl_handle target;
    target.setTo(writerHandle(owned), /*shouldOwn=*/true);
    hidl_handle source;
    source.setTo(writerHandle(other), /*shouldOwn=*/true);
    target = source;
    EXPECT_TRUE(testsupport::seesEndOfFile(owned.readFd()));
    EXPECT_TRUE(testsupport::sameFile(target->data[0], source->data[0]));
}

TEST_F(HidlHandle, MoveTransfersOwnership) {
    Pipe pipe;
    hidl_handle source;
    source.setTo(writerHandle(pipe), /*shouldOwn=*/true);
    const native_handle_t* raw = source.getNativeHandle();
    hidl_handle moved(std::move(source));
    EXPECT_EQ(moved.getNativeHandle(), raw);
    EXPECT_EQ(source.getNativeHandle(), nullptr);
    source = hidl_handle();
    EXPECT_TRUE(testsupport::passesThrough(moved->data[0], pipe.readFd()));
}

TEST(HidlString, KeysCompareByTextUpToFirstNul) {
    const hidl_string ab(std::string("a\0b", 3));
    const hidl_string ac(std::string("a\0c", 3));
    EXPECT_EQ(ab.size(), 3u);
    EXPECT_TRUE(ab == ac);
    EXPECT_FALSE(ab < ac || ac < ab);
    std::map<hidl_string, int> byName;
    byName[ab] = 1;
    byName[ac] = 2;
    EXPECT_EQ(byName.size(), 1u);
    EXPECT_EQ(byName.begin()->second, 2);
    // A copy keeps every byte, not just the text.
    EXPECT_EQ(std::string(hidl_string(ab)), std::string("a\0b", 3));
}

TEST(HidlString, OrdersAsUnsignedBytes) {
    struct Case {
        const char* less;
        const char* greater;
    };
    const Case cases[] = {
            {"B", "a"},         // case matters: upper case sorts first
            {"a", "\xc3\xa9"},  // bytes over 0x7f sort after ASCII
            {"ab", "abc"},      // a prefix sorts first
            {"", "\x01"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(hidl_string(c.less) < hidl_string(c.greater)) << c.less << " < " << c.greater;
        EXPECT_FALSE(hidl_string(c.greater) < hidl_string(c.less));
        EXPECT_TRUE(hidl_string(c.less) != c.greater);
    }
}

TEST(HidlString, SetToExternalBorrows) {
    char external[] = "borrowed";
    {
        hidl_string s;
        s.setToExternal(external, 8);
        EXPECT_EQ(s.c_str(), external);
        EXPECT_EQ(s.size(), 8u);
        // A copy or a move owns its text: the external buffer may change or go.
        hidl_string copy(s);
        hidl_string moved(std::move(s));
        external[0] = 'X';
        EXPECT_EQ(copy, "borrowed");
        EXPECT_EQ(moved, "borrowed");
    }
    EXPECT_STREQ(external, "Xorrowed");
}

TEST(HidlString, AssignsFromItsOwnText) {
    hidl_string s("self");
    s = s.c_str();
    EXPECT_EQ(s, "self");
    s = std::string(s);
    EXPECT_EQ(s, "self");
}

TEST(HidlVec, CopiesAreDeepAndExternalIsBorrowed) {
    int external[3] = {1, 2, 3};
    hidl_vec<int> borrowed;
    borrowed.setToExternal(external, 3);
    EXPECT_EQ(borrowed.data(), external);
    hidl_vec<int> copy = borrowed;
    external[0] = 9;
    EXPECT_EQ(borrowed[0], 9);
    EXPECT_EQ(copy[0], 1);
    copy.resize(5);
    EXPECT_EQ(copy.size(), 5u);
    EXPECT_EQ(copy[2], 3);
    EXPECT_EQ(copy[4], 0);
}

using HidlVecDeathTest = ::testing::Test;

TEST_F(HidlVecDeathTest, MoreThan32BitsOfElementsIsFatal) {
    static char placeholder;
    hidl_vec<char> v;
    EXPECT_DEATH(v.setToExternal(&placeholder, size_t{UINT32_MAX} + 1),
                 "can't hold more than 2\\^32 elements");
}

}  // namespace
