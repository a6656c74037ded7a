// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "Limits.h"
#include "TestObjects.h"
#include "transport/objects/Exports.h"

namespace zorva_test {
namespace {

using namespace android;
using android::hardware::details::ExportTable;
using android::hardware::details::kMaxInFlightPerPeer;

// Pids and connection serials that no real peer of this process has (above any pid the kernel
// hands out: to a sweep they are processes that are gone).
constexpr pid_t kPeer = 0x7ffffff0;
constexpr pid_t kStranger = 0x7ffffff1;
constexpr pid_t kThird = 0x7ffffff2;
// A pid names the process a reference is on its way to, a link the connection that holds it once
// taken. Hence drop() and callTarget() go by pid, release() and dropConnection() by link, and
// take(), which moves a count from one to the other, needs both.
constexpr uint64_t kPeerLink = UINT64_MAX - 1;
constexpr uint64_t kStrangerLink = UINT64_MAX - 2;
constexpr uint64_t kThirdLink = UINT64_MAX - 3;

// Follows two counts on one object to their end: both start in flight to kPeer, one is taken over
// by its connection, the other dropped, and closing the connection gives back the last.
TEST(ExportTableTest, CountsBelongToThePeerTheyWereSentTo) {
    ExportTable table;
    std::atomic<bool> gone{false};
    uint64_t id, again;
    {
        // The test's own reference ends with this scope. From then on only the table keeps the
        // object alive, so gone tells when the last count is given back.
        sp<BHwBinder> object = new Tracked(&gone);
        ASSERT_EQ(table.exportForTransfer(object, kPeer, &id), OK);
        ASSERT_EQ(table.exportForTransfer(object, kPeer, &again), OK);
        EXPECT_EQ(id, again) << "one id per object";
    }
    // A process the reference was never sent to can neither take, give back nor call it.
    EXPECT_EQ(table.take(kStrangerLink, kStranger, id), BAD_VALUE);
    EXPECT_EQ(table.drop(kStranger, id), BAD_VALUE);
    EXPECT_EQ(table.release(kStrangerLink, id), BAD_VALUE);
    EXPECT_EQ(table.acquire(kStranger, kThird, id, false), BAD_VALUE);
    EXPECT_EQ(table.callTarget(kStranger, id), nullptr);
    EXPECT_FALSE(gone) << "two references in flight";
    EXPECT_NE(table.callTarget(kPeer, id), nullptr) << "on its way to the peer: it may call it";

    EXPECT_EQ(table.take(kPeerLink, kPeer, id), OK);
    // Two were in flight and take() moved one to the connection, so this drop uses up the other: 2
    // - 1 - 1 = 0. The next drop must fail and leave the count held by the connection alone.
    EXPECT_EQ(table.drop(kPeer, id), OK);
    EXPECT_EQ(table.drop(kPeer, id), BAD_VALUE) << "nothing more in flight to give back";
    EXPECT_FALSE(gone) << "the peer holds one";
    EXPECT_NE(table.callTarget(kPeer, id), nullptr);
    table.dropConnection(kStrangerLink);
    EXPECT_FALSE(gone);
    table.dropConnection(kPeerLink);
    EXPECT_TRUE(gone) << "the peer's connection closed: its counts are given back";
    EXPECT_EQ(table.lookup(id), nullptr);
    EXPECT_EQ(table.release(kPeerLink, id), BAD_VALUE);
}

// A forward adds a count in flight to the new recipient and leaves the forwarder's own in place,
// so the two are given back independently.
TEST(ExportTableTest, ForwardedReferenceIsTakenOnlyByItsRecipient) {
    ExportTable table;
    std::atomic<bool> gone{false};
    uint64_t id;
    {
        sp<BHwBinder> object = new Tracked(&gone);
        ASSERT_EQ(table.exportForTransfer(object, kPeer, &id), OK);
    }
    ASSERT_EQ(table.take(kPeerLink, kPeer, id), OK);
    // The arguments are the forwarder, the recipient, the id and whether the recipient's quota
    // pays. The forwarder must have a reference itself, which the take() above gave it.
    ASSERT_EQ(table.acquire(kPeer, kThird, id, false), OK)
            << "a holder forwards to a third process";
    EXPECT_EQ(table.take(kStrangerLink, kStranger, id), BAD_VALUE);
    EXPECT_EQ(table.drop(kPeer, id), BAD_VALUE) << "the forwarder cannot take it back either";
    EXPECT_EQ(table.take(kThirdLink, kThird, id), OK);
    EXPECT_EQ(table.release(kPeerLink, id), OK);
    EXPECT_FALSE(gone) << "the third process holds it now";
    EXPECT_EQ(table.release(kThirdLink, id), OK);
    EXPECT_TRUE(gone);
}

TEST(ExportTableTest, EachPeerHasItsOwnQuotaOfReferencesInFlight) {
    ExportTable table;
    std::atomic<bool> gone{false};
    sp<BHwBinder> object = new Tracked(&gone);
    uint64_t id = 0;
    size_t written = 0;
    // The bound allows one export more than the quota. A table without a limit would thus end the
    // loop with written at kMaxInFlightPerPeer + 1 and fail the check below, not run on for ever.
    while (written <= kMaxInFlightPerPeer && table.exportForTransfer(object, kPeer, &id) == OK) {
        ++written;
    }
    EXPECT_EQ(written, kMaxInFlightPerPeer);
    EXPECT_EQ(table.exportForTransfer(object, kPeer, &id), NO_MEMORY);
    EXPECT_EQ(table.acquire(kPeer, kThird, id, false), NO_MEMORY)
            << "its forwards meet the same quota";
    EXPECT_EQ(table.exportForTransfer(object, kStranger, &id), OK) << "others are not affected";
    EXPECT_EQ(table.drop(kStranger, id), OK);
    for (size_t i = 0; i < written; ++i) ASSERT_EQ(table.drop(kPeer, id), OK);
    EXPECT_EQ(table.inFlightChargedTo(kPeer), 0u);
    EXPECT_EQ(table.lookup(id), nullptr) << "every count given back: no longer exported";
    // The table let go with the last drop, so this is the final reference. Until here gone could
    // not have become true, whatever the table did.
    object = nullptr;
    EXPECT_TRUE(gone);
}

// The service manager forwards on behalf of the process that looked the object up: that
// process's quota pays, not the manager's, which every look-up goes through.
TEST(ExportTableTest, TheManagersForwardsAreChargedToTheirRecipient) {
    ExportTable table;
    std::atomic<bool> gone{false};
    sp<BHwBinder> object = new Tracked(&gone);
    uint64_t id;
    // kPeer plays the manager. Taking the reference gives it something to forward and also ends
    // its own charge for the export, so that the zero expected below can only come from the
    // forwards.
    ASSERT_EQ(table.exportForTransfer(object, kPeer, &id), OK);
    ASSERT_EQ(table.take(kPeerLink, kPeer, id), OK);
    size_t forwarded = 0;
    while (forwarded <= kMaxInFlightPerPeer && table.acquire(kPeer, kThird, id, true) == OK) {
        ++forwarded;
    }
    EXPECT_EQ(forwarded, kMaxInFlightPerPeer) << "the recipient's quota";
    EXPECT_EQ(table.inFlightChargedTo(kThird), kMaxInFlightPerPeer);
    EXPECT_EQ(table.inFlightChargedTo(kPeer), 0u) << "the manager pays nothing";
    EXPECT_EQ(table.acquire(kPeer, kStranger, id, true), OK) << "another recipient is served";
    // The same forward with the flag off charges the forwarder: kPeer goes from 0 to 1.
    EXPECT_EQ(table.acquire(kPeer, kStranger, id, false), OK);
    EXPECT_EQ(table.inFlightChargedTo(kPeer), 1u) << "an ordinary forwarder pays itself";
}

TEST(ExportTableTest, ReferencesOnTheirWayToAProcessThatIsGoneExpireAtTheSweep) {
    ExportTable table;
    std::atomic<bool> gone{false};
    // The parent process stands for a recipient that is still running, in contrast to kPeer, whose
    // pid belongs to nobody.
    const pid_t live = getppid();
    uint64_t id;
    {
        sp<BHwBinder> object = new Tracked(&gone);
        ASSERT_EQ(table.exportForTransfer(object, kPeer, &id), OK);
        // The same object gives the same id, so both counts sit on one entry and the sweep has to
        // tell them apart by recipient.
        ASSERT_EQ(table.exportForTransfer(object, live, &id), OK);
    }
    table.sweep(std::chrono::steady_clock::now());
    EXPECT_EQ(table.inFlightTo(kPeer, id), 0u) << "its recipient is gone";
    EXPECT_EQ(table.inFlightChargedTo(kPeer), 0u);
    EXPECT_EQ(table.inFlightTo(live, id), 1u) << "a live recipient may still take it over";
    EXPECT_FALSE(gone);
    EXPECT_EQ(table.drop(live, id), OK);
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace zorva_test
