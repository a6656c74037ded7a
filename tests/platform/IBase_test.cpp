// SPDX-License-Identifier: Apache-2.0
#include <android/hidl/base/1.0/IBase.h>

#include <utils/misc.h>

#include <gtest/gtest.h>

using android::sp;
using android::hardware::hidl_array;
using android::hardware::hidl_death_recipient;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hidl::base::V1_0::DebugInfo;
using android::hidl::base::V1_0::IBase;

namespace {

// Checks the behaviour IBase supplies by itself, on a local object that overrides none of it.
// Queries deliver their results through callbacks, so the first test keeps one running counter and
// reads it after each call: a successful return alone would not show that the callback ran, or ran
// once. The second test covers the calls that answer by return value, including null recipients.
// The last one counts system property notifications in a global.
struct Plain : IBase {};

// Gives linkToDeath a recipient that is not null; the callback has nothing to do, as no test here
// waits for a death.
struct Recipient : hidl_death_recipient {
    void serviceDied(uint64_t, const android::wp<IBase>&) override {}
};

TEST(IBase, DefaultsDescribeIBaseAndCallEachCallbackOnce) {
    sp<IBase> base = new Plain();
    int calls = 0;

    EXPECT_TRUE(base->interfaceChain([&](const hidl_vec<hidl_string>& chain) {
                        ++calls;
                        // An ASSERT in a lambda leaves only the lambda. It guards the chain[0]
                        // below, while the test itself goes on to the next call.
                        ASSERT_EQ(chain.size(), 1u);
                        EXPECT_EQ(chain[0], "android.hidl.base@1.0::IBase");
                    }).isOk());
    EXPECT_EQ(calls, 1);

    EXPECT_TRUE(base->interfaceDescriptor([&](const hidl_string& descriptor) {
                        ++calls;
                        EXPECT_EQ(descriptor, IBase::descriptor);
                    }).isOk());
    EXPECT_EQ(calls, 2);

    EXPECT_TRUE(base->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& hashes) {
                        ++calls;
                        ASSERT_EQ(hashes.size(), 1u);
                        // The two literal bytes pin the constant itself; the full comparison below
                        // would still pass if kIBaseHash and the returned hash changed together.
                        EXPECT_EQ(hashes[0][0], 0xec);
                        EXPECT_EQ(hashes[0][31], 0x4c);
                        EXPECT_TRUE(hashes[0] == (hidl_array<uint8_t, 32>(
                                                         android::hidl::base::V1_0::kIBaseHash)));
                    }).isOk());
    EXPECT_EQ(calls, 3);

    EXPECT_TRUE(base->getDebugInfo([&](const DebugInfo& info) {
                        ++calls;
                        EXPECT_EQ(info.pid, -1);
                        EXPECT_EQ(info.ptr, 0u);
                        EXPECT_EQ(info.arch, DebugInfo::Architecture::IS_64BIT);
                    }).isOk());
    EXPECT_EQ(calls, 4);
}

TEST(IBase, DefaultsWithoutCallbacks) {
    sp<IBase> base = new Plain();
    EXPECT_FALSE(base->isRemote());
    EXPECT_TRUE(base->ping().isOk());
    EXPECT_TRUE(base->setHALInstrumentation().isOk());
    EXPECT_TRUE(base->debug(nullptr, {}).isOk());

    sp<hidl_death_recipient> recipient = new Recipient();
    EXPECT_TRUE(base->linkToDeath(recipient, 1));
    EXPECT_TRUE(base->unlinkToDeath(recipient));
    EXPECT_FALSE(base->linkToDeath(nullptr, 1));
    EXPECT_FALSE(base->unlinkToDeath(nullptr));

    sp<IBase> cast = IBase::castFrom(base);
    EXPECT_EQ(cast, base);
}

// This is a global because the change callback is a plain function pointer, and a lambda converts
// to one only if it captures nothing.
int gPropertyChanges = 0;

TEST(IBase, NotifySyspropsChangedReportsTheChange) {
    android::add_sysprop_change_callback([] { ++gPropertyChanges; }, 0);
    sp<IBase> base = new Plain();
    EXPECT_TRUE(base->notifySyspropsChanged().isOk());
    EXPECT_EQ(gPropertyChanges, 1);
}

}  // namespace
