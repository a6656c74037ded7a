#include <gtest/gtest.h>

#include "TestObjects.h"
#include "transport/Exports.h"
#include "transport/Limits.h"

namespace zorva_test {
namespace {

using namespace android;
using android::hardware::details::ExportTable;
using android::hardware::details::kMaxInFlight;

// Serials no real connection of this process reaches.
constexpr uint64_t kPeer = UINT64_MAX - 1;
constexpr uint64_t kStranger = UINT64_MAX - 2;

TEST(ExportTableTest, CountsKeepAnObjectAliveUntilTheLastGoes) {
    ExportTable& table = ExportTable::instance();
    std::atomic<bool> gone{false};
    uint64_t id, again;
    {
        sp<BHwBinder> object = new Tracked(&gone);
        ASSERT_EQ(table.exportForTransfer(object, &id), OK);
        ASSERT_EQ(table.exportForTransfer(object, &again), OK);
        EXPECT_EQ(id, again) << "one id per object";
    }
    EXPECT_FALSE(gone) << "two references in flight";
    table.take(kPeer, id);
    table.drop(id);
    EXPECT_FALSE(gone) << "the peer holds one";
    table.release(kStranger, id);
    table.drop(id);
    EXPECT_FALSE(gone) << "counts nobody held change nothing";
    EXPECT_NE(table.lookup(id), nullptr);
    table.dropConnection(kPeer);
    EXPECT_TRUE(gone) << "the peer's connection closed: its counts are given back";
    EXPECT_EQ(table.lookup(id), nullptr);
}

TEST(ExportTableTest, ReferencesInFlightAreBounded) {
    ExportTable& table = ExportTable::instance();
    std::atomic<bool> gone{false};
    sp<BHwBinder> object = new Tracked(&gone);
    uint64_t id = 0;
    size_t written = 0;
    while (written <= kMaxInFlight && table.exportForTransfer(object, &id) == OK) ++written;
    EXPECT_LE(written, kMaxInFlight);
    EXPECT_EQ(table.exportForTransfer(object, &id), NO_MEMORY);
    EXPECT_EQ(table.acquire(id), NO_MEMORY) << "a peer's acquire meets the same bound";
    for (size_t i = 0; i < written; ++i) table.drop(id);
    EXPECT_EQ(table.lookup(id), nullptr) << "every count given back: no longer exported";
    object = nullptr;
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace zorva_test
