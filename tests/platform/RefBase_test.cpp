// SPDX-License-Identifier: Apache-2.0
#include <utils/RefBase.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using android::RefBase;
using android::sp;
using android::wp;

namespace {

// Counts its hooks and tells a shared record when it is destroyed.
struct Events {
    // The record lives outside the object so that it can still be read after the destructor ran.
    // The tests declare it ahead of their pointers, so it outlives them. The counters are atomic
    // because the concurrent test reaches them from several threads.
    std::atomic<int> firstRefs{0};
    std::atomic<int> lastStrongRefs{0};
    std::atomic<int> lastWeakRefs{0};
    std::atomic<int> incStrongAttempts{0};
    std::atomic<int> destroyed{0};
};

class Counted : public RefBase {
public:
    explicit Counted(Events* events, bool weakLifetime = false, bool allowRevival = true)
        : mEvents(events), mAllowRevival(allowRevival) {
        // Set in the constructor, this is in force before any strong reference can come and go.
        if (weakLifetime) extendObjectLifetime(OBJECT_LIFETIME_WEAK);
    }
    ~Counted() override { ++mEvents->destroyed; }

    sp<Counted> mChild;

protected:
    void onFirstRef() override { ++mEvents->firstRefs; }
    void onLastStrongRef(const void*) override { ++mEvents->lastStrongRefs; }
    void onLastWeakRef(const void*) override { ++mEvents->lastWeakRefs; }
    bool onIncStrongAttempted(uint32_t flags, const void* id) override {
        ++mEvents->incStrongAttempts;
        // The attempt is counted before the decision, so refused revivals show up in the record
        // too.
        return mAllowRevival && RefBase::onIncStrongAttempted(flags, id);
    }

private:
    Events* const mEvents;
    const bool mAllowRevival;
};

TEST(RefBase, FirstRefOnceAndLastStrongRefDestroys) {
    Events events;
    wp<Counted> weak;
    {
        sp<Counted> first = new Counted(&events);
        sp<Counted> copy = first;
        weak = first;
        sp<Counted> promoted = weak.promote();
        ASSERT_NE(promoted, nullptr);
        // The three are first, copy and promoted; the weak reference does not count here.
        EXPECT_EQ(first->getStrongCount(), 3);
        EXPECT_EQ(events.firstRefs, 1);
    }
    EXPECT_EQ(events.lastStrongRefs, 1);
    EXPECT_EQ(events.destroyed, 1);
    // The count block outlives the object for the weak reference, which can no longer promote.
    EXPECT_EQ(weak.promote(), nullptr);
    EXPECT_EQ(weak.promote(), nullptr);
    // A count of 1 means that the failed promotions left no weak reference behind.
    EXPECT_EQ(weak.get_refs()->getWeakCount(), 1);
    EXPECT_FALSE(weak.get_refs()->attemptIncStrong(&weak));
    EXPECT_EQ(events.firstRefs, 1);
}

TEST(RefBase, OnlyWeaklyReferencedObjectDiesWithLastWeakRef) {
    Events events;
    {
        // No strong reference is ever made, so the object has to go with the last weak one, and
        // onFirstRef must not run.
        wp<Counted> weak = new Counted(&events);
        wp<Counted> copy = weak;
    }
    EXPECT_EQ(events.destroyed, 1);
    EXPECT_EQ(events.firstRefs, 0);
}

TEST(RefBase, PromotingNeverReferencedObjectRunsFirstRef) {
    Events events;
    wp<Counted> weak = new Counted(&events);
    {
        // The promotion itself makes the first strong reference, so it has to run onFirstRef just
        // as a direct sp would.
        sp<Counted> strong = weak.promote();
        ASSERT_NE(strong, nullptr);
        EXPECT_EQ(strong->getStrongCount(), 1);
        EXPECT_EQ(events.firstRefs, 1);
    }
    EXPECT_EQ(events.destroyed, 1);
    // Once it has had a strong reference, the object dies with the last one, even though weak
    // still refers to it.
    EXPECT_EQ(weak.promote(), nullptr);
}

// Replacing a pointer by one its old object owns must not free the new object on the way.
TEST(RefBase, AssigningFromObjectOwnedByOldTarget) {
    Events parentEvents, childEvents;
    sp<Counted> p = new Counted(&parentEvents);
    p->mChild = new Counted(&childEvents);
    // The child's reference must be taken before the parent's is dropped. The other way round, the
    // parent's destructor would release mChild, the child's only reference, and p would point at
    // freed memory.
    p = p->mChild;
    EXPECT_EQ(parentEvents.destroyed, 1);
    EXPECT_EQ(childEvents.destroyed, 0);
    // The parent's own reference went with it, which leaves just p.
    EXPECT_EQ(p->getStrongCount(), 1);
}

TEST(RefBase, WeakLifetimeOutlivesStrongRefsAndAsksBeforeRevival) {
    Events events;
    wp<Counted> weak;
    {
        sp<Counted> strong = new Counted(&events, /*weakLifetime=*/true);
        weak = strong;
    }
    EXPECT_EQ(events.lastStrongRefs, 1);
    EXPECT_EQ(events.destroyed, 0);
    {
        // The strong count has fallen to zero but the object still exists, so this promotion has
        // to ask onIncStrongAttempted.
        sp<Counted> revived = weak.promote();
        ASSERT_NE(revived, nullptr);
        EXPECT_EQ(events.incStrongAttempts, 1);
        EXPECT_EQ(revived->getStrongCount(), 1);
    }
    // The hook runs each time the strong count returns to zero: once before the revival and once
    // after it.
    EXPECT_EQ(events.lastStrongRefs, 2);
    EXPECT_EQ(events.destroyed, 0);
    // With the weak lifetime, dropping the last weak reference is what destroys the object.
    weak.clear();
    EXPECT_EQ(events.lastWeakRefs, 1);
    EXPECT_EQ(events.destroyed, 1);
}

TEST(RefBase, WeakLifetimeRevivalCanBeRefused) {
    Events events;
    wp<Counted> weak;
    {
        sp<Counted> strong = new Counted(&events, /*weakLifetime=*/true, /*allowRevival=*/false);
        weak = strong;
        // While strong references exist, promotion needs no permission.
        EXPECT_NE(weak.promote(), nullptr);
        EXPECT_EQ(events.incStrongAttempts, 0);
    }
    EXPECT_EQ(weak.promote(), nullptr);
    EXPECT_EQ(events.incStrongAttempts, 1);
    // The refused promotion gives back what it took, so clearing weak below really drops the last
    // reference.
    EXPECT_EQ(weak.get_refs()->getWeakCount(), 1);
    weak.clear();
    EXPECT_EQ(events.destroyed, 1);
}

// Many threads promote while the owner drops the last strong reference: a promotion either
// happens while the object lives, or never again once it is gone.
TEST(RefBase, ConcurrentPromoteNeverResurrects) {
    constexpr int kRounds = 300;
    constexpr int kThreads = 4;
    for (int round = 0; round < kRounds; ++round) {
        Events events;
        sp<Counted> owner = new Counted(&events);
        wp<Counted> weak = owner;
        // ready and go line the threads up, so that their promotions overlap with the owner's
        // release instead of running before or after it.
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::atomic<int> resurrections{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                ++ready;
                while (!go.load()) {
                }
                // Each thread keeps its own flag: after one failed promotion, any later success in
                // that thread is a resurrection. A success after the destructor was counted is one
                // as well.
                bool failedOnce = false;
                for (int i = 0; i < 200; ++i) {
                    sp<Counted> promoted = weak.promote();
                    if (promoted == nullptr) {
                        failedOnce = true;
                    } else if (failedOnce || events.destroyed.load() != 0) {
                        ++resurrections;
                    }
                }
            });
        }
        while (ready.load() != kThreads) {
        }
        // The threads are let go before the owner releases, so that some promotions can still
        // succeed and hold the object for a moment.
        go = true;
        owner.clear();
        // The threads use this round's locals by reference, so they must end before the round
        // does. A thread may also hold the last strong reference, so destruction is certain only
        // after the join.
        for (std::thread& thread : threads) thread.join();
        ASSERT_EQ(resurrections, 0) << "round " << round;
        ASSERT_EQ(events.destroyed, 1) << "round " << round;
        ASSERT_EQ(events.firstRefs, 1) << "round " << round;
        ASSERT_EQ(weak.promote(), nullptr);
    }
}

}  // namespace
