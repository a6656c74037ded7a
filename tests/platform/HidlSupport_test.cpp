// SPDX-License-Identifier: Apache-2.0
#include <hidl/HidlSupport.h>

#include <stdint.h>

#include <array>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "FdCount.h"
#include "PipeProbe.h"

using android::hardware::hidl_array;
using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::hidl_version;
using testsupport::Pipe;

namespace {

// A handle owning the write end of the pipe.
native_handle_t* writerHandle(Pipe& pipe) {
    // The handle has room for one descriptor and one integer. Descriptors come first in data, so
    // data[0] is the pipe's write end and data[1] is the integer.
    native_handle_t* h = native_handle_create(1, 1);
    // From here on, whoever owns the handle must close the write end. The tests watch the read
    // end: it sees end of file only when every duplicate of the write end is closed.
    h->data[0] = pipe.releaseWrite();
    h->data[1] = 42;
    return h;
}

// Handle tests work on real descriptors, so they build on FdLeakTest; the string, vector, array
// and version tests below open none and use plain TEST.
class HidlHandle : public testsupport::FdLeakTest {};

TEST_F(HidlHandle, CopyIsAnIndependentClone) {
    Pipe pipe;
    hidl_handle original;
    // With shouldOwn true, the hidl_handle closes and frees the native handle when it is reset or
    // destroyed, so this test never does so itself.
    original.setTo(writerHandle(pipe), /*shouldOwn=*/true);
    const int originalFd = original->data[0];
    {
        hidl_handle copy(original);
        // This must be an ASSERT, because the checks below dereference the copy.
        ASSERT_NE(copy.getNativeHandle(), nullptr);
        EXPECT_NE(copy.getNativeHandle(), original.getNativeHandle());
        // A different number that refers to the same open file shows that the descriptor was
        // duplicated, not merely copied as an integer.
        EXPECT_NE(copy->data[0], originalFd);
        EXPECT_TRUE(testsupport::sameFile(copy->data[0], originalFd));
        EXPECT_EQ(copy->data[1], 42);
    }
    // The copy closed only its own duplicate.
    EXPECT_TRUE(testsupport::passesThrough(originalFd, pipe.readFd()));
    // Assigning an empty handle releases the owned one. End of file then also proves that the copy
    // closed its duplicate, since one write end left open would hold it back.
    original = hidl_handle();
    EXPECT_TRUE(testsupport::seesEndOfFile(pipe.readFd()));
}

TEST_F(HidlHandle, AssignmentFromPointerBorrows) {
    Pipe pipe;
    native_handle_t* raw = writerHandle(pipe);
    {
        // Both routes from a raw pointer, construction and assignment, keep that very pointer and
        // take no ownership.
        hidl_handle borrowed(raw);
        hidl_handle assigned;
        assigned = raw;
        EXPECT_EQ(borrowed.getNativeHandle(), raw);
        EXPECT_EQ(assigned.getNativeHandle(), raw);
    }
    // Had either handle closed the descriptor at the end of its scope, nothing could pass through
    // here.
    EXPECT_TRUE(testsupport::passesThrough(raw->data[0], pipe.readFd()));
    // The raw handle still belongs to the test. Closing comes before deleting because the
    // descriptors are read out of the memory that the delete frees.
    native_handle_close(raw);
    native_handle_delete(raw);
}

TEST_F(HidlHandle, CopyAssignmentReleasesWhatItOwned) {
    Pipe owned, other;
    hidl_handle target;
    target.setTo(writerHandle(owned), /*shouldOwn=*/true);
    hidl_handle source;
    source.setTo(writerHandle(other), /*shouldOwn=*/true);
    // The target has to close the handle it owned before it loses track of it, and then hold a
    // clone of the source's. The first pipe shows the release, the second the clone.
    target = source;
    EXPECT_TRUE(testsupport::seesEndOfFile(owned.readFd()));
    EXPECT_TRUE(testsupport::sameFile(target->data[0], source->data[0]));
}

TEST_F(HidlHandle, MoveTransfersOwnership) {
    Pipe pipe;
    hidl_handle source;
    source.setTo(writerHandle(pipe), /*shouldOwn=*/true);
    // The pointer is noted before the move, because the source no longer has it afterwards.
    const native_handle_t* raw = source.getNativeHandle();
    hidl_handle moved(std::move(source));
    EXPECT_EQ(moved.getNativeHandle(), raw);
    EXPECT_EQ(source.getNativeHandle(), nullptr);
    // Resetting the emptied source must close nothing. If it still held the handle, the descriptor
    // now owned by moved would be closed as well.
    source = hidl_handle();
    EXPECT_TRUE(testsupport::passesThrough(moved->data[0], pipe.readFd()));
}

TEST(HidlString, KeysCompareByTextUpToFirstNul) {
    // The explicit length of 3 keeps the byte after the NUL; a literal passed on its own would end
    // at "a".
    const hidl_string ab(std::string("a\0b", 3));
    const hidl_string ac(std::string("a\0c", 3));
    EXPECT_EQ(ab.size(), 3u);
    EXPECT_TRUE(ab == ac);
    // Neither string sorts before the other, which is how std::map decides that two keys are the
    // same.
    EXPECT_FALSE(ab < ac || ac < ab);
    std::map<hidl_string, int> byName;
    byName[ab] = 1;
    // This finds the entry made for ab and overwrites 1 with 2, so the map keeps a single element.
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
        // For the accented case the first bytes are 0xc3 and 'a', 195 against 97. Compared as
        // signed char, 0xc3 would be -61 and the order would turn round.
        EXPECT_TRUE(hidl_string(c.less) < hidl_string(c.greater)) << c.less << " < " << c.greater;
        EXPECT_FALSE(hidl_string(c.greater) < hidl_string(c.less));
        EXPECT_TRUE(hidl_string(c.less) != c.greater);
    }
}

TEST(HidlString, EveryComparisonIsStrcmpWhicheverSideIsAPlainText) {
    struct Case {
        const char* a;
        const char* b;
        // Only negative, zero or positive counts, as strcmp promises no particular magnitude; each
        // row below compares it with 0.
        int sign;  // of strcmp(a, b)
    };
    const Case cases[] = {{"abc", "abc", 0}, {"abc", "abd", -1}, {"b", "a", 1},
                          {"", "a", -1},     {"ab", "a", 1},     {"\xc3\xa9", "z", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const hidl_string a(c.a), b(c.b);
        // Each operator in its three forms: two hidl_strings, and a plain text on either side.
        const std::vector<std::tuple<const char*, bool, bool, bool, bool>> rows = {
                {"==", c.sign == 0, a == b, a == c.b, c.a == b},
                {"!=", c.sign != 0, a != b, a != c.b, c.a != b},
                {"<", c.sign < 0, a < b, a < c.b, c.a < b},
                {">", c.sign > 0, a > b, a > c.b, c.a > b},
                {"<=", c.sign <= 0, a <= b, a <= c.b, c.a <= b},
                {">=", c.sign >= 0, a >= b, a >= c.b, c.a >= b},
        };
        // For {"abc", "abd", -1} the rows for !=, < and <= expect true and the other three false,
        // in all three forms alike.
        for (const auto& [op, expected, both, plainRight, plainLeft] : rows) {
            EXPECT_EQ(expected, both) << op;
            EXPECT_EQ(expected, plainRight) << op << " with a plain text on the right";
            EXPECT_EQ(expected, plainLeft) << op << " with a plain text on the left";
        }
    }
}

TEST(HidlString, StreamsItsTextUpToTheFirstNul) {
    std::ostringstream out;
    // The second string prints only "a" although it holds three bytes, and the empty one prints
    // nothing, which leaves the bar at the end of the expected text.
    out << hidl_string("name") << '|' << hidl_string(std::string("a\0b", 3)) << '|'
        << hidl_string();
    EXPECT_EQ("name|a|", out.str());
}

TEST(HidlString, SetToExternalBorrows) {
    char external[] = "borrowed";
    {
        hidl_string s;
        // The size of 8 leaves out the terminating NUL, which sits at external[8].
        s.setToExternal(external, 8);
        EXPECT_EQ(s.c_str(), external);
        EXPECT_EQ(s.size(), 8u);
        // A copy or a move owns its text: the external buffer may change or go.
        hidl_string copy(s);
        // Moving from a borrowing string cannot just hand over the pointer: moved would then read
        // "Xorrowed" after the write below.
        hidl_string moved(std::move(s));
        external[0] = 'X';
        EXPECT_EQ(copy, "borrowed");
        EXPECT_EQ(moved, "borrowed");
    }
    // The array outlives the strings and shows only the test's own edit.
    EXPECT_STREQ(external, "Xorrowed");
}

TEST(HidlString, AssignsFromItsOwnText) {
    hidl_string s("self");
    // The source points into the very buffer that the assignment replaces, so the text must be
    // copied before the old buffer is released.
    s = s.c_str();
    EXPECT_EQ(s, "self");
    // Here the text passes through a temporary std::string, so source and target do not overlap.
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
    // The borrowing vector sees the write because it reads the test's array, while the copy made
    // earlier keeps 1.
    EXPECT_EQ(borrowed[0], 9);
    EXPECT_EQ(copy[0], 1);
    // Growing from 3 to 5 must carry the old elements over and zero the new ones: copy[2] stays 3
    // and copy[4] is 0.
    copy.resize(5);
    EXPECT_EQ(copy.size(), 5u);
    EXPECT_EQ(copy[2], 3);
    EXPECT_EQ(copy[4], 0);
}

TEST(HidlVec, ABracedListReplacesTheElements) {
    hidl_vec<int> v{1, 2, 3, 4};
    // The new list is shorter than the old content, so the size has to fall from 4 to 3 with
    // nothing left over at the end.
    v = {5, 6, 7};
    EXPECT_EQ(std::vector<int>({5, 6, 7}), static_cast<std::vector<int>>(v));
    v = {};
    EXPECT_EQ(0u, v.size());
    hidl_vec<hidl_string> names;
    names = {"a", "b"};
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ("b", names[1]);
}

TEST(HidlVec, ComparesElementByElementWithAStdVector) {
    struct Case {
        std::vector<int> left;
        std::vector<int> right;
        bool equal;
    };
    const Case cases[] = {
            {{5, 6, 7}, {5, 6, 7}, true},
            {{5, 6, 7}, {5, 6, 8}, false},
            {{5, 6}, {5, 6, 7}, false},
            {{5, 6, 7}, {5, 6}, false},
            {{}, {}, true},
            {{}, {0}, false},
    };
    for (const Case& c : cases) {
        // Lengths count as well as values: {5, 6} and {5, 6, 7} agree in every shared position and
        // still differ, whichever side is longer.
        const hidl_vec<int> left(c.left);
        EXPECT_EQ(c.equal, left == c.right) << ::testing::PrintToString(c.left);
        EXPECT_EQ(!c.equal, left != c.right) << ::testing::PrintToString(c.left);
        EXPECT_EQ(c.equal, left == hidl_vec<int>(c.right));
    }
}

TEST(HidlArray, ValueInitializationZeroesEveryDimension) {
    const hidl_array<uint8_t, 32> hash{};
    for (size_t i = 0; i < hash.size(); ++i) EXPECT_EQ(0, hash[i]) << i;
    const hidl_array<int, 2, 3> grid{};
    for (size_t i = 0; i < 2; ++i) {
        for (size_t j = 0; j < 3; ++j) EXPECT_EQ(0, grid[i][j]) << i << "," << j;
    }
}

TEST(HidlArray, ConvertsToAndFromStdArray) {
    const std::array<int, 3> line{7, -1, 65536};
    const hidl_array<int, 3> fromLine = line;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument in two; the same holds for the checks on grid below.
    EXPECT_EQ(line, (static_cast<std::array<int, 3>>(fromLine)));
    EXPECT_EQ(-1, fromLine[1]);

    const std::array<std::array<int, 3>, 2> rows{{{1, 2, 3}, {4, 5, 6}}};
    const hidl_array<int, 2, 3> grid = rows;
    EXPECT_EQ(rows, (static_cast<std::array<std::array<int, 3>, 2>>(grid)));
    EXPECT_EQ(6, grid[1][2]);
    EXPECT_TRUE((grid == hidl_array<int, 2, 3>(rows)));
    hidl_array<int, 2, 3> changed = grid;
    // One element of six changes, from 2 to 0, and that must be enough to make the arrays unequal.
    changed[0][1] = 0;
    EXPECT_TRUE(grid != changed);
}

TEST(HidlArray, SeveralDimensionsLieRowAfterRowAsInACArray) {
    const int flat[2][3][4] = {{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}},
                               {{12, 13, 14, 15}, {16, 17, 18, 19}, {20, 21, 22, 23}}};
    // The constructor gets a pointer to the first of 24 ints and takes the rest in memory order.
    const hidl_array<int, 2, 3, 4> cube(&flat[0][0][0]);
    static_assert(sizeof(cube) == sizeof(flat), "no padding between rows");
    EXPECT_EQ(0, memcmp(cube.data(), flat, sizeof(flat)));
    // Each value equals its position in flat order: 1 * 12 + 1 * 4 + 1 = 17.
    EXPECT_EQ(17, cube[1][1][1]);
    // size() reports the outermost dimension, 2, and not the 24 elements; sizes() gives all the
    // dimensions.
    EXPECT_EQ(2u, cube.size());
    EXPECT_EQ(std::make_tuple(size_t{2}, size_t{3}, size_t{4}), cube.sizes());
    EXPECT_EQ(std::make_tuple(size_t{3}, size_t{4}), (hidl_array<int, 3, 4>::sizes()));
}

TEST(HidlVersion, OrdersByMajorThenMinor) {
    struct Case {
        hidl_version a;
        hidl_version b;
        int sign;
    };
    // The minor number counts only between equal majors, so 1.9 comes before 2.0. The last case
    // needs a numeric comparison: as text, "10" would sort before "9".
    const Case cases[] = {{{1, 0}, {1, 0}, 0},
                          {{1, 0}, {1, 1}, -1},
                          {{1, 9}, {2, 0}, -1},
                          {{2, 0}, {1, 9}, 1},
                          {{10, 0}, {9, 99}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a.get_major()) + "." + std::to_string(c.a.get_minor()) +
                     " vs " + std::to_string(c.b.get_major()) + "." +
                     std::to_string(c.b.get_minor()));
        EXPECT_EQ(c.sign == 0, c.a == c.b);
        EXPECT_EQ(c.sign != 0, c.a != c.b);
        EXPECT_EQ(c.sign < 0, c.a < c.b);
        EXPECT_EQ(c.sign > 0, c.a > c.b);
        EXPECT_EQ(c.sign <= 0, c.a <= c.b);
        EXPECT_EQ(c.sign >= 0, c.a >= c.b);
    }
    constexpr hidl_version kVersion(1, 2);
    // A static_assert compiles only if the constructor and both getters can be evaluated at
    // compile time.
    static_assert(kVersion.get_major() == 1 && kVersion.get_minor() == 2, "constexpr parts");
    EXPECT_TRUE(kVersion == android::hardware::make_hidl_version(1, 2));
}

using HidlVecDeathTest = ::testing::Test;

TEST_F(HidlVecDeathTest, MoreThan32BitsOfElementsIsFatal) {
    static char placeholder;
    hidl_vec<char> v;
    // The sum is done in size_t; in 32 bits UINT32_MAX + 1 would wrap to 0 and pass as an empty
    // vector. The abort must come from the count alone, since only one real byte lies behind the
    // pointer. EXPECT_DEATH runs the call in a child process, so the test itself survives.
    EXPECT_DEATH(v.setToExternal(&placeholder, size_t{UINT32_MAX} + 1),
                 "can't hold more than 2\\^32 elements");
}

}  // namespace
