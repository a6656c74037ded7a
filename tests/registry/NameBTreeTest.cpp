// SPDX-License-Identifier: Apache-2.0
// The registry's B+tree against std::map ordered by strcmp, on names made to hit what its inline
// key chunks must get right: embedded NULs, bytes >= 0x80, empty names, names that are prefixes
// of each other, long names that agree far beyond the chunks.
#include <android/hardware/zorva/1.0/implementation/NameBTree.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FailingAllocation.h"
#include "FdCount.h"

using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::zorva::V1_0::implementation::NameBTree;

namespace {

struct TextLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcmp(a.c_str(), b.c_str()) < 0;
    }
};

hidl_string toHidl(const std::string& name) {
    return hidl_string(name.data(), name.size());
}

std::string bytesOf(const hidl_string& name) {
    return std::string(name.c_str(), name.size());
}

// Stores a handle of the single integer id, owned by the tree.
void storeId(hidl_handle* slot, int id) {
    ASSERT_NE(slot, nullptr);
    native_handle_t* native = native_handle_create(0, 1);
    native->data[0] = id;
    slot->setTo(native, true /* shouldOwn */);
}

int idOf(const hidl_handle& handle) {
    const native_handle_t* native = handle.getNativeHandle();
    return native == nullptr ? -1 : native->data[0];
}

std::string randomText(std::mt19937& rng, const std::string& alphabet, size_t maxLength) {
    std::string text(std::uniform_int_distribution<size_t>(0, maxLength)(rng), ' ');
    for (char& c : text) {
        c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
    }
    return text;
}

const std::string kMixedBytes =
        "\x01"
        "ab\x7f\x80\xff";

enum class Family {
    kMixedBytes,
    kEmbeddedNul,
    kPrefixChains,
    kLongSharedPrefix,
    kTwoLongStarts,
    kDecimal
};

std::string makeName(Family family, std::mt19937& rng) {
    switch (family) {
        case Family::kMixedBytes:
            return randomText(rng, kMixedBytes, 6);
        case Family::kEmbeddedNul:
            // Many names equal up to the NUL, with different bytes after it.
            return randomText(rng, kMixedBytes, 3) + '\0' + randomText(rng, kMixedBytes, 3);
        case Family::kPrefixChains:
            // Lengths around the 8- and 16-byte marks, each name a prefix of many others.
            return randomText(rng, "ab", 24);
        case Family::kLongSharedPrefix:
            return std::string(40, 'x') + randomText(rng, "ab", 20);
        case Family::kTwoLongStarts:
            // Sorted, a deep tree of one start before the first name of the other.
            return std::string(40, rng() % 2 == 0 ? 'x' : 'y') + randomText(rng, "ab", 20);
        case Family::kDecimal: {
            const std::string digits = std::to_string(rng() % 10000000);
            return "app.flag." + std::string(7 - digits.size(), '0') + digits;
        }
    }
    return {};
}

enum class Order { kRandom, kAscending, kDescending };

// What the tree must hold: by text, the first full name stored and the last id.
using Model = std::map<std::string, std::pair<std::string, int>, TextLess>;

class NameBTreeModelTest : public ::testing::TestWithParam<std::tuple<Family, Order>> {
protected:
    static constexpr int kNames = 20000;

    // Names in the order under test, repeats included (the sorted orders keep the repeats of
    // one text next to each other).
    std::vector<std::string> names() {
        const auto [family, order] = GetParam();
        std::vector<std::string> names;
        for (int i = 0; i < kNames; ++i) names.push_back(makeName(family, mRng));
        if (order != Order::kRandom) std::stable_sort(names.begin(), names.end(), TextLess());
        if (order == Order::kDescending) std::reverse(names.begin(), names.end());
        return names;
    }

    void expectFound(const std::string& probe) {
        const hidl_handle* found = mTree.find(toHidl(probe));
        const auto expected = mModel.find(probe);
        ASSERT_EQ(found != nullptr, expected != mModel.end()) << testing::PrintToString(probe);
        if (found != nullptr) {
            EXPECT_EQ(idOf(*found), expected->second.second);
        }
    }

    std::mt19937 mRng{12345};
    NameBTree mTree;
    Model mModel;
};

TEST_P(NameBTreeModelTest, HoldsWhatAStrcmpOrderedMapHolds) {
    int id = 0;
    for (const std::string& name : names()) {
        storeId(mTree.findOrInsert(toHidl(name)), ++id);
        auto [entry, inserted] = mModel.emplace(name, std::make_pair(name, id));
        if (!inserted) entry->second.second = id;
    }
    ASSERT_EQ(mTree.size(), mModel.size());

    // In order, each key the full first name (bytes after a NUL too), each handle the last.
    auto expected = mModel.begin();
    mTree.forEach([&](const hidl_string& key, const hidl_handle& handle) {
        ASSERT_NE(expected, mModel.end());
        EXPECT_EQ(bytesOf(key), expected->second.first);
        EXPECT_EQ(idOf(handle), expected->second.second);
        ++expected;
    });
    EXPECT_EQ(expected, mModel.end());

    // Every stored name and its neighbours: shorter, longer, one byte up, another tail past a
    // NUL; most neighbours are absent.
    for (const auto& entry : mModel) {
        const std::string& name = entry.first;
        expectFound(name);
        expectFound(name + '\x01');
        expectFound(name + '\xff');
        expectFound(name + std::string(1, '\0') + "tail");
        if (!name.empty()) {
            expectFound(name.substr(0, name.size() - 1));
            std::string up = name;
            up.back() = static_cast<char>(up.back() + 1);
            expectFound(up);
        }
    }
    for (int i = 0; i < kNames; ++i) expectFound(makeName(std::get<0>(GetParam()), mRng));
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Family, Order>>& info) {
    static const char* const kFamilies[] = {"MixedBytes",       "EmbeddedNul",   "PrefixChains",
                                            "LongSharedPrefix", "TwoLongStarts", "Decimal"};
    static const char* const kOrders[] = {"Random", "Ascending", "Descending"};
    return std::string(kFamilies[static_cast<int>(std::get<0>(info.param))]) +
           kOrders[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
        Families, NameBTreeModelTest,
        ::testing::Combine(::testing::Values(Family::kMixedBytes, Family::kEmbeddedNul,
                                             Family::kPrefixChains, Family::kLongSharedPrefix,
                                             Family::kTwoLongStarts, Family::kDecimal),
                           ::testing::Values(Order::kRandom, Order::kAscending,
                                             Order::kDescending)),
        caseName);

TEST(NameBTreeTest, AnEmptyTreeFindsNothing) {
    NameBTree tree;
    EXPECT_EQ(tree.find(""), nullptr);
    EXPECT_EQ(tree.find("a"), nullptr);
    EXPECT_EQ(tree.size(), 0u);
}

// A tree many levels deep, filled in the order that splits the rightmost nodes only.
TEST(NameBTreeTest, ADeepTreeFindsEveryNameAndNoOther) {
    constexpr int kCount = 300000;
    NameBTree tree;
    char text[16];
    for (int i = 0; i < kCount; ++i) {
        snprintf(text, sizeof(text), "n%07d", i * 2);
        storeId(tree.findOrInsert(text), i);
    }
    ASSERT_EQ(tree.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        snprintf(text, sizeof(text), "n%07d", i * 2);
        const hidl_handle* found = tree.find(text);
        ASSERT_NE(found, nullptr) << text;
        EXPECT_EQ(idOf(*found), i);
        snprintf(text, sizeof(text), "n%07d", i * 2 + 1);
        EXPECT_EQ(tree.find(text), nullptr) << text;
    }
}

std::vector<std::pair<std::string, int>> contentsOf(const NameBTree& tree) {
    std::vector<std::pair<std::string, int>> contents;
    tree.forEach([&](const hidl_string& key, const hidl_handle& handle) {
        contents.emplace_back(bytesOf(key), idOf(handle));
    });
    return contents;
}

// Every allocation an insertion makes fails in turn: the first leaf, the key's copy, the new leaf,
// the new inner nodes up to a new root. Each failure answers nullptr and leaves the tree exactly
// as it was.
TEST(NameBTreeTest, AFailedAllocationLeavesTheTreeAsItWas) {
    constexpr int kCount = 1200;  // past the root's first and second splits
    NameBTree tree;
    char text[16];
    int failures = 0;
    for (int i = 0; i < kCount; ++i) {
        snprintf(text, sizeof(text), "n%05d", i);
        const hidl_string name(text);
        const auto before = contentsOf(tree);
        for (int allocation = 0;; ++allocation) {
            gAllocationsBeforeFailure = allocation;
            hidl_handle* slot = tree.findOrInsert(name);
            gAllocationsBeforeFailure = -1;
            if (slot != nullptr) {
                storeId(slot, i);
                break;
            }
            ++failures;
            ASSERT_EQ(contentsOf(tree), before) << text << ", allocation " << allocation;
            ASSERT_EQ(tree.size(), before.size());
        }
    }
    gAllocationsBeforeFailure = -1;
    EXPECT_GT(failures, kCount) << "some insertions must have split nodes";
    ASSERT_EQ(tree.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        snprintf(text, sizeof(text), "n%05d", i);
        const hidl_handle* found = tree.find(text);
        ASSERT_NE(found, nullptr) << text;
        EXPECT_EQ(idOf(*found), i);
    }
}

// Inner nodes and the tree's edges point into the texts of the leaves' keys. The tree must keep
// every key, object and text, where it first put it while insertions shift and split the leaves
// around it: were it to move the keys, it would rely on a moved hidl_string handing its buffer
// over, which the platform does not promise. The names come from the caller's strings, gone
// before the tree is read again.
TEST(NameBTreeTest, KeysStayWhereTheyWereStoredWhileTheTreeGrows) {
    constexpr int kEarly = 200;
    constexpr int kCount = 20000;  // several levels, so leaves and inner nodes split often
    auto nameOf = [](int i) { return "key-" + std::to_string(i * 7919 % kCount); };
    NameBTree tree;
    for (int i = 0; i < kEarly; ++i) storeId(tree.findOrInsert(toHidl(nameOf(i))), i);
    std::map<std::string, std::pair<const hidl_string*, const char*>> placed;
    tree.forEach([&](const hidl_string& key, const hidl_handle&) {
        placed[bytesOf(key)] = {&key, key.c_str()};
    });
    ASSERT_EQ(placed.size(), static_cast<size_t>(kEarly));

    for (int i = kEarly; i < kCount; ++i) storeId(tree.findOrInsert(toHidl(nameOf(i))), i);
    size_t seen = 0;
    tree.forEach([&](const hidl_string& key, const hidl_handle&) {
        auto it = placed.find(bytesOf(key));
        if (it == placed.end()) return;
        ++seen;
        EXPECT_EQ(&key, it->second.first) << it->first << ": the key moved";
        EXPECT_EQ(key.c_str(), it->second.second) << it->first << ": the key's text moved";
    });
    EXPECT_EQ(seen, placed.size());
    for (int i = 0; i < kCount; ++i) {
        const hidl_handle* found = tree.find(toHidl(nameOf(i)));
        ASSERT_NE(found, nullptr) << nameOf(i);
        EXPECT_EQ(idOf(*found), i);
    }
}

class NameBTreeReleaseTest : public testsupport::FdLeakTest {};

// Real descriptors, so that the kernel's count shows each clone closed exactly once: a replaced
// one when it is replaced, the rest when the tree goes.
TEST_F(NameBTreeReleaseTest, ClosesEachReplacedHandleAtOnceAndTheRestWithTheTree) {
    constexpr int kCount = 2000;
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    const size_t before = testsupport::openFdCount();
    auto storeClone = [&](NameBTree& tree, int i) {
        native_handle_t* native = native_handle_create(1, 0);
        native->data[0] = fcntl(devNull, F_DUPFD_CLOEXEC, 0);
        ASSERT_GE(native->data[0], 0);
        tree.findOrInsert(std::to_string(i * 7919 % kCount))->setTo(native, true);
    };
    {
        NameBTree tree;
        for (int i = 0; i < kCount; ++i) storeClone(tree, i);
        EXPECT_EQ(testsupport::openFdCount(), before + kCount);
        for (int i = 0; i < kCount; ++i) storeClone(tree, i);
        EXPECT_EQ(testsupport::openFdCount(), before + kCount);
    }
    EXPECT_EQ(testsupport::openFdCount(), before);
    close(devNull);
}

}  // namespace
