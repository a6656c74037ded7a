// SPDX-License-Identifier: Apache-2.0
// The identity and base answers every IZorva gives unless it overrides them.
#include <android/hardware/zorva/1.0/BnHwZorva.h>
#include <android/hardware/zorva/1.0/IZorva.h>
#include <gtest/gtest.h>
#include <hidl/HidlTransportUtils.h>
#include <hidl/Static.h>

#include "InterfaceTestSupport.h"

using namespace zorva_test;
using ::android::sp;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::zorva::V1_0::BnHwZorva;
using ::android::hardware::zorva::V1_0::IZorva;
using ::android::hidl::base::V1_0::DebugInfo;
using ::android::hidl::base::V1_0::IBase;

namespace {

// Calls the inherited base methods on a local IZorva and checks each answer, then looks in the two
// constructor maps for a stub and a same-process wrapper. FakeZorva overrides none of the base
// methods called on the fixture's object, so those answers come from IZorva itself. Answers given
// through callbacks are checked inside the lambdas, with a counter to prove that the lambdas ran.
// The constructor test needs no fixture and uses the journal to see that a wrapped call arrives.
struct NullRecipient : hidl_death_recipient {
    void serviceDied(uint64_t, const ::android::wp<IBase>&) override {}
};

// FakeZorva keeps a raw pointer to the journal, so mJournal must stay declared before mZorva: it
// is then built first and destroyed last.
class ContractTest : public ::testing::Test {
protected:
    Journal mJournal;
    sp<IZorva> mZorva = new FakeZorva(&mJournal);
};

TEST_F(ContractTest, IdentityAnswers) {
    EXPECT_STREQ("android.hardware.zorva@1.0::IZorva", IZorva::descriptor);
    EXPECT_FALSE(mZorva->isRemote());

    // Checks inside a callback that never runs would pass unnoticed, so every callback counts
    // itself.
    int calls = 0;
    ASSERT_TRUE(mZorva->interfaceChain([&](const hidl_vec<hidl_string>& chain) {
                          ++calls;
                          // A failed ASSERT here leaves only the lambda, which is enough to
                          // protect the two index accesses that follow.
                          ASSERT_EQ(2u, chain.size());
                          EXPECT_EQ(hidl_string(IZorva::descriptor), chain[0]);
                          EXPECT_EQ(hidl_string("android.hidl.base@1.0::IBase"), chain[1]);
                      }).isOk());
    ASSERT_TRUE(mZorva->interfaceDescriptor([&](const hidl_string& d) {
                          ++calls;
                          EXPECT_EQ(hidl_string(IZorva::descriptor), d);
                      }).isOk());
    ASSERT_TRUE(mZorva->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& hashes) {
                          ++calls;
                          ASSERT_EQ(2u, hashes.size());
                          // The hashes follow the order of the interface chain, IZorva first and
                          // IBase second. The extra parentheses keep the comma of the template
                          // arguments from splitting the macro's arguments.
                          EXPECT_EQ((hidl_array<uint8_t, 32>()), hashes[0]);
                          const uint8_t base[32] = {0xec, 0x7f, 0xd7, 0x9e, 0xd0, 0x2d, 0xfa, 0x85,
                                                    0xbc, 0x49, 0x94, 0x26, 0xad, 0xae, 0x3e, 0xbe,
                                                    0x23, 0xef, 0x05, 0x24, 0xf3, 0xcd, 0x69, 0x57,
                                                    0x13, 0x93, 0x24, 0xb8, 0x3b, 0x18, 0xca, 0x4c};
                          EXPECT_EQ((hidl_array<uint8_t, 32>(base)), hashes[1]);
                      }).isOk());
    ASSERT_TRUE(mZorva->getDebugInfo([&](const DebugInfo& info) {
                          ++calls;
                          // -1 and 0 are the base interface's values for no process id and no
                          // pointer.
                          EXPECT_EQ(-1, info.pid);
                          EXPECT_EQ(0u, info.ptr);
                          EXPECT_EQ(DebugInfo::Architecture::IS_64BIT, info.arch);
                      }).isOk());
    EXPECT_EQ(4, calls) << "each callback exactly once";
}

TEST_F(ContractTest, DeathLinksAnswerWhetherARecipientWasGivenAndKeepNothing) {
    const sp<hidl_death_recipient> recipient = new NullRecipient();
    const ::android::wp<hidl_death_recipient> weak = recipient;
    // The cookies are both ends of the 64-bit range and a value between; only the recipient may
    // decide the answer.
    for (uint64_t cookie : {0ull, 1ull, ~0ull}) {
        EXPECT_TRUE(mZorva->linkToDeath(recipient, cookie));
        EXPECT_FALSE(mZorva->linkToDeath(nullptr, cookie));
    }
    EXPECT_TRUE(mZorva->unlinkToDeath(recipient));
    EXPECT_FALSE(mZorva->unlinkToDeath(nullptr));
    // Three links precede one unlink, so storing one strong reference per link and dropping one
    // per unlink would leave a count of 3.
    EXPECT_EQ(1, recipient->getStrongCount()) << "nothing was recorded";
}

TEST_F(ContractTest, QuietOperationsSucceed) {
    EXPECT_TRUE(mZorva->ping().isOk());
    EXPECT_TRUE(mZorva->debug(nullptr, {}).isOk());
}

TEST(ConstructorMapTest, LoadingTheLibraryRegisteredBothConstructors) {
    Journal journal;
    sp<FakeZorva> impl = new FakeZorva(&journal);
    auto stubFor = ::android::hardware::details::getBnConstructorMap().get(IZorva::descriptor);
    auto wrapperFor = ::android::hardware::details::getBsConstructorMap().get(IZorva::descriptor);
    ASSERT_TRUE(stubFor != nullptr);
    ASSERT_TRUE(wrapperFor != nullptr);

    // A void pointer carries no type, so the cast to IBase first fixes which address the
    // constructors receive.
    void* asBase = static_cast<IBase*>(impl.get());
    sp<::android::hardware::IBinder> one = stubFor(asBase);
    sp<::android::hardware::IBinder> two = stubFor(asBase);
    ASSERT_NE(nullptr, one);
    EXPECT_NE(one, two) << "the constructor does not cache";
    EXPECT_EQ(impl.get(), static_cast<BnHwZorva*>(one.get())->getImpl().get());

    // A wrapper of its own that is an IZorva (no RTTI to ask for BsZorva by name) and forwards.
    sp<IBase> wrapper = wrapperFor(asBase);
    ASSERT_NE(nullptr, wrapper);
    EXPECT_NE(asBase, static_cast<void*>(wrapper.get()));
    // This asks the object's interface chain, and a failed call counts as false. A true answer is
    // what justifies the static_cast to IZorva below.
    EXPECT_TRUE(::android::hardware::details::canCastInterface(wrapper.get(), IZorva::descriptor)
                        .withDefault(false));
    ASSERT_TRUE(static_cast<IZorva*>(wrapper.get())->SetAppFlag("x", nullptr).isOk());
    EXPECT_EQ(std::vector<std::string>{"impl SetAppFlag x"}, journal.lines());
}

}  // namespace
