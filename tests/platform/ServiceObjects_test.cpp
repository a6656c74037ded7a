// SPDX-License-Identifier: Apache-2.0
// The conversions between interface objects and binders, casts, per-object serving settings and
// the IBase stub's checks, within one process.
#include <sched.h>

#include <thread>

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/manager/1.0/BnHwServiceManager.h>
#include <android/hidl/manager/1.0/BpHwServiceManager.h>
#include <gtest/gtest.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hidl/Static.h>

#include "TestThing.h"
#include "support/FqName.h"

namespace {

using ::android::sp;
using ::android::hardware::BHwBinder;
using ::android::hardware::getOrCreateCachedBinder;
using ::android::hardware::hidl_string;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::base::V1_0::BpHwBase;
using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::BnHwServiceManager;
using ::android::hidl::manager::V1_0::BpHwServiceManager;
using ::android::hidl::manager::V1_0::IServiceManager;
using testsupport::kTestThingDescriptor;
using testsupport::TestThing;

// mThing is an object of this process, and no manager is involved. A stub for an object is made by
// the constructor registered for its descriptor, so SetUp() registers one for the test descriptor.
// The map outlives the fixture, which is why TearDown() takes the entry out again.
class ServiceObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::android::hardware::details::getBnConstructorMap().set(
                kTestThingDescriptor, [](void* iface) -> sp<IBinder> {
                    // The map passes the object as void*, so the pointer put in must have been an
                    // IBase* for this cast back to be right.
                    return new BnHwBase(static_cast<IBase*>(iface));
                });
    }
    void TearDown() override {
        ::android::hardware::details::getBnConstructorMap().erase(kTestThingDescriptor);
    }
    sp<IBase> mThing = new TestThing({kTestThingDescriptor, IBase::descriptor});
};

TEST_F(ServiceObjectsTest, LocalObjectHasOneStubAtATime) {
    EXPECT_EQ(nullptr, getOrCreateCachedBinder(nullptr));
    // The vector has its full size before the first thread starts, so each thread writes to its
    // own slot and no slot moves. All eight race to make the first stub, and all must end up with
    // the same one.
    std::vector<sp<IBinder>> stubs(8);
    std::vector<std::thread> threads;
    for (auto& stub : stubs) {
        threads.emplace_back([&] { stub = getOrCreateCachedBinder(mThing.get()); });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_NE(nullptr, stubs[0]);
    for (const auto& stub : stubs) EXPECT_EQ(stubs[0], stub);
    EXPECT_EQ(stubs[0]->localBinder(), stubs[0].get());

    // The stub back to an object: the implementation itself, or nothing for another interface.
    auto back = ::android::hardware::fromBinder<IBase, BpHwBase, BnHwBase>(stubs[0]);
    EXPECT_EQ(mThing, back);
    auto manager = ::android::hardware::fromBinder<IServiceManager, BpHwServiceManager,
                                                   BnHwServiceManager>(stubs[0]);
    EXPECT_EQ(nullptr, manager);

    // Once the stub is gone a new one takes its place in the cache.
    stubs.clear();
    sp<IBinder> fresh = getOrCreateCachedBinder(mThing.get());
    ASSERT_NE(nullptr, fresh);
    // The map holds a weak reference, hence promote(): the cache alone does not keep a stub alive,
    // and clearing the vector above was enough to end the old one.
    EXPECT_EQ(fresh->localBinder(),
              ::android::hardware::details::gBnMap.get(mThing.get()).promote().get());
}

// Interface code has no RTTI: a binder says whether it is a stub, and a proxy is found by the
// object it is part of.
TEST_F(ServiceObjectsTest, BindersAndObjectsAreTiedWithoutRtti) {
    sp<IBinder> stub = ::android::hardware::toBinder(mThing);
    ASSERT_NE(nullptr, stub);
    EXPECT_EQ(getOrCreateCachedBinder(mThing.get()), stub);

    // A proxy (here over a local stub) answers the binder it wraps; so does its copy as IBase.
    sp<IBase> proxy = new BpHwBase(stub);
    EXPECT_EQ(stub, ::android::hardware::toBinder(proxy));
    EXPECT_EQ(stub, getOrCreateCachedBinder(proxy.get()));
    // Wrapping does not ask the binder which interface it serves. The stub here belongs to a
    // TestThing, and the manager proxy over it still gives back that same binder.
    sp<IServiceManager> managerProxy = new BpHwServiceManager(stub);
    EXPECT_EQ(stub, ::android::hardware::toBinder(managerProxy));

    // An object that calls itself remote but is no proxy has no binder to give.
    struct FakeRemote : TestThing {
        FakeRemote() : TestThing({kTestThingDescriptor}) {}
        bool isRemote() const override { return true; }
    };
    EXPECT_EQ(nullptr, getOrCreateCachedBinder(sp<IBase>(new FakeRemote()).get()));

    // A local binder that is no stub has no interface object behind it.
    sp<BHwBinder> plain = new BHwBinder();
    // The inner parentheses are needed because the preprocessor would take the commas between the
    // template arguments as separators of the macro's own arguments.
    EXPECT_EQ(nullptr, (::android::hardware::fromBinder<IBase, BpHwBase, BnHwBase>(plain)));
}

TEST_F(ServiceObjectsTest, ObjectWithoutStubConstructorHasNoBinder) {
    // SetUp() registered a constructor for the test descriptor only. This object's first
    // descriptor has none, so neither a binder nor a passthrough wrapper can be made for it, and
    // null is the answer instead of a crash.
    sp<IBase> stranger = new TestThing({"unknown.pkg@1.0::IUnknown", IBase::descriptor});
    EXPECT_EQ(nullptr, getOrCreateCachedBinder(stranger.get()));
    EXPECT_EQ(nullptr, ::android::hardware::details::wrapPassthrough(stranger));
    EXPECT_EQ(nullptr, ::android::hardware::details::wrapPassthrough(sp<IBase>()));
}

TEST_F(ServiceObjectsTest, LocalCastsFollowTheChain) {
    auto same = IBase::castFrom(mThing);
    EXPECT_EQ(mThing, static_cast<sp<IBase>>(same));
    auto none = IServiceManager::castFrom(mThing);
    // A cast to an interface the object does not have is not an error: the Return is OK and holds
    // null. Casting null gives the same.
    ASSERT_TRUE(none.isOk());
    EXPECT_EQ(nullptr, static_cast<sp<IServiceManager>>(none));
    auto null = IServiceManager::castFrom(nullptr);
    ASSERT_TRUE(null.isOk());
    EXPECT_EQ(nullptr, static_cast<sp<IServiceManager>>(null));
    // The default is the opposite of the expected answer, here and in the next check, so an error
    // in the Return would fail the test and not pass for the answer.
    EXPECT_FALSE(::android::hardware::details::canCastInterface(nullptr, IBase::descriptor)
                         .withDefault(true));
    EXPECT_TRUE(::android::hardware::details::canCastInterface(mThing.get(), kTestThingDescriptor)
                        .withDefault(false));
}

TEST_F(ServiceObjectsTest, SchedulingSettingsReachTheStub) {
    auto prio = ::android::hardware::details::getMinSchedulerPolicy(mThing);
    EXPECT_EQ(SCHED_OTHER, prio.sched_policy);
    EXPECT_EQ(0, prio.prio);
    EXPECT_FALSE(::android::hardware::details::getRequestingSid(mThing));

    struct Row {
        int policy;
        int priority;
        bool accepted;
    };
    // SCHED_OTHER takes nice values, -20 to 19, so 20 is just outside. SCHED_FIFO and SCHED_RR
    // take 1 to 99, so 0 is refused and 99 accepted, and SCHED_BATCH is not taken at all. An
    // accepted row overwrites the one before, so the last row has to stay last: the checks below
    // read back SCHED_FIFO with 10.
    for (const Row& row :
         {Row{SCHED_OTHER, -20, true}, Row{SCHED_OTHER, 20, false}, Row{SCHED_FIFO, 0, false},
          Row{SCHED_RR, 99, true}, Row{SCHED_BATCH, 0, false}, Row{SCHED_FIFO, 10, true}}) {
        EXPECT_EQ(row.accepted,
                  ::android::hardware::setMinSchedulerPolicy(mThing, row.policy, row.priority))
                << row.policy << "/" << row.priority;
    }
    prio = ::android::hardware::details::getMinSchedulerPolicy(mThing);
    EXPECT_EQ(SCHED_FIFO, prio.sched_policy);
    EXPECT_EQ(10, prio.prio);

    // The stub is made only now, after the settings, so it must pick up what was stored for the
    // object. The sid setting below is changed while the stub exists and has to reach it directly.
    sp<IBinder> stub = getOrCreateCachedBinder(mThing.get());
    ASSERT_NE(nullptr, stub);
    EXPECT_EQ(SCHED_FIFO, stub->localBinder()->getMinSchedulingPolicy());
    EXPECT_EQ(10, stub->localBinder()->getMinSchedulingPriority());
    // A live stub follows a later change.
    EXPECT_TRUE(::android::hardware::setRequestingSid(mThing, true));
    EXPECT_TRUE(stub->localBinder()->isRequestingSid());

    // A new object at whatever address does not inherit the settings of a dead one.
    stub.clear();
    mThing.clear();
    // The new object may land at the address of the old one, for which the sid request was set to
    // true. It must still start with false.
    sp<IBase> next = new TestThing({kTestThingDescriptor});
    EXPECT_FALSE(::android::hardware::details::getRequestingSid(next));
}

// The IBase stub's checks on a request, each row one fault it must answer with a status.
TEST_F(ServiceObjectsTest, BaseStubRefusesMalformedRequests) {
    sp<IBinder> stub = getOrCreateCachedBinder(mThing.get());
    ASSERT_NE(nullptr, stub);
    using namespace ::android::hidl::base::V1_0;
    struct Row {
        const char* fault;
        uint32_t code;
        uint32_t flags;
        // Null writes no token at all, which is a different fault from a wrong one.
        const char* token;
        ::android::status_t expected;
    };
    // Ping is a two-way method and notifySyspropsChanged a oneway one, so each is sent the wrong
    // way round once. The last row has no fault: it shows that the statuses above come from the
    // faults and not from the way the requests are built.
    const Row rows[] = {
            {"a code no interface has", 0x0f000000, 0, IBase::descriptor,
             ::android::UNKNOWN_TRANSACTION},
            {"the wrong token", HIDL_PING_TRANSACTION, 0, IServiceManager::descriptor,
             ::android::BAD_TYPE},
            {"no token", HIDL_PING_TRANSACTION, 0, nullptr, ::android::BAD_TYPE},
            {"a two-way call sent oneway", HIDL_PING_TRANSACTION, IBinder::FLAG_ONEWAY,
             IBase::descriptor, ::android::BAD_VALUE},
            {"a oneway call sent two-way", HIDL_NOTIFY_SYSPROPS_CHANGED_TRANSACTION, 0,
             IBase::descriptor, ::android::BAD_VALUE},
            {"debug without its arguments", HIDL_DEBUG_TRANSACTION, 0, IBase::descriptor,
             ::android::NOT_ENOUGH_DATA},
            {"a well-formed ping", HIDL_PING_TRANSACTION, 0, IBase::descriptor, ::android::OK},
    };
    for (const Row& row : rows) {
        Parcel request;
        if (row.token != nullptr) request.writeInterfaceToken(row.token);
        Parcel reply;
        EXPECT_EQ(row.expected, stub->transact(row.code, request, &reply, row.flags)) << row.fault;
    }
}

TEST(FqNameTest, OnlyWellFormedNamesParse) {
    struct Row {
        const char* text;
        bool valid;
    };
    // The two good names show that version numbers may have several digits and names an
    // underscore. The others each break one part: a slash or an empty piece in the package, a
    // missing minor version, a single colon, an empty package, and an interface name that is
    // empty, holds a slash or starts with a digit.
    for (const Row& row :
         {Row{"android.hardware.zorva@1.0::IZorva", true}, Row{"a@10.22::I_x", true},
          Row{"../../lib@1.0::IZorva", false}, Row{"a/b@1.0::I", false}, Row{"a@1.0::I/x", false},
          Row{"a@1::I", false}, Row{"a@1.0:I", false}, Row{"a..b@1.0::I", false},
          Row{"@1.0::I", false}, Row{"a@1.0::", false}, Row{"a@1.0::9I", false}}) {
        ::android::hardware::details::FqName name;
        EXPECT_EQ(row.valid, ::android::hardware::details::parseFqName(row.text, &name))
                << row.text;
    }
}

TEST(PassthroughTest, NoImplementationLibraryAnswersNull) {
    // The last argument asks for a passthrough object. The first name is well formed but has no
    // library here; the second is one that parseFqName() does not accept. Both give null.
    EXPECT_EQ(nullptr, ::android::hardware::details::getRawServiceInternal(
                               "android.hardware.zorva@1.0::IZorva", "default", false, true));
    EXPECT_EQ(nullptr, ::android::hardware::details::getRawServiceInternal(
                               "../../etc/x@1.0::IZorva", "default", false, true));
}

}  // namespace
