// SPDX-License-Identifier: Apache-2.0
// The static entry points of IZorva: conversions from IBase and IZorva, and the look-ups and
// registrations that need a service manager, here without one.
#include <android/hardware/zorva/1.0/BnHwZorva.h>
#include <android/hardware/zorva/1.0/BpHwZorva.h>
#include <android/hardware/zorva/1.0/IZorva.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <gtest/gtest.h>
#include <hidl/ServiceManagement.h>
#include <hwbinder/Binder.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "InterfaceTestSupport.h"
#include "TempDir.h"
#include "TestRuntime.h"

using namespace zorva_test;
using ::android::DEAD_OBJECT;
using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::BHwBinder;
using ::android::hardware::hidl_string;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::zorva::V1_0::BnHwZorva;
using ::android::hardware::zorva::V1_0::BpHwZorva;
using ::android::hardware::zorva::V1_0::IZorva;
using ::android::hidl::base::V1_0::BpHwBase;
using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::IServiceNotification;

namespace {

// A peer whose process is gone: every transaction fails in transport.
class GoneBinder : public BHwBinder {
protected:
    // The stub base class hands a transaction to this override within the same process, so a proxy
    // on top sees a dead peer without a second process.
    status_t onTransact(uint32_t, const Parcel&, Parcel*, uint32_t, TransactCallback) override {
        return DEAD_OBJECT;
    }
};

// Its interface chain does not name IZorva, so a cast has to give null.
struct PlainBase : IBase {};

// Seven kinds of reference are cast with and without the error flag, 14 casts in all. The static
// type of the argument picks the overload: an sp of IZorva needs no question to the object, while
// an sp of IBase has to be asked what it is.
TEST(CastFromTest, EachKindOfReferenceConverts) {
    Journal journal;
    const sp<IZorva> local = new FakeZorva(&journal);
    const sp<IBase> unreachable = new BpHwBase(new GoneBinder());
    // The proxy talks to a stub in this same process, yet it counts as remote because calls go
    // through a binder.
    const sp<IBase> remoteZorva = new BpHwZorva(new BnHwZorva(local));
    // The two expectations of a row differ only for the unreachable peer: with the flag the
    // failure stays in the Return, without it the caller just gets null.
    enum class Gives { kNull, kSame, kNewProxy, kTransportFailure };
    struct Row {
        const char* what;
        std::function<Return<sp<IZorva>>(bool emitError)> cast;
        Gives withError;
        Gives withoutError;
    } rows[] = {
            {"null IZorva", [](bool e) { return IZorva::castFrom(sp<IZorva>(), e); }, Gives::kNull,
             Gives::kNull},
            {"null IBase", [](bool e) { return IZorva::castFrom(sp<IBase>(), e); }, Gives::kNull,
             Gives::kNull},
            {"IZorva", [&](bool e) { return IZorva::castFrom(local, e); }, Gives::kSame,
             Gives::kSame},
            {"local IZorva held as IBase",
             [&](bool e) { return IZorva::castFrom(sp<IBase>(local), e); }, Gives::kSame,
             Gives::kSame},
            {"IBase that is not an IZorva",
             [](bool e) { return IZorva::castFrom(sp<IBase>(new PlainBase()), e); }, Gives::kNull,
             Gives::kNull},
            {"remote IZorva held as IBase",
             [&](bool e) { return IZorva::castFrom(remoteZorva, e); }, Gives::kNewProxy,
             Gives::kNewProxy},
            {"unreachable remote IBase", [&](bool e) { return IZorva::castFrom(unreachable, e); },
             Gives::kTransportFailure, Gives::kNull},
    };
    for (const Row& row : rows) {
        for (const bool emitError : {true, false}) {
            const std::string what = std::string(row.what) + (emitError ? ", error flag" : "");
            Return<sp<IZorva>> ret = row.cast(emitError);
            const Gives expected = emitError ? row.withError : row.withoutError;
            if (expected == Gives::kTransportFailure) {
                ASSERT_FALSE(ret.isOk()) << what;
                // The exception code says only that transport failed; the status from GoneBinder
                // is kept beside it as the transaction error.
                EXPECT_EQ(Status::EX_TRANSACTION_FAILED, ret.getStatus().exceptionCode()) << what;
                EXPECT_EQ(DEAD_OBJECT, ret.getStatus().transactionError()) << what;
                continue;
            }
            // Taking the value out of a failed Return aborts the process, so this check has to
            // come before the conversion below.
            ASSERT_TRUE(ret.isOk()) << what;
            const sp<IZorva> result = ret;
            switch (expected) {
                case Gives::kNull:
                    EXPECT_EQ(nullptr, result) << what;
                    break;
                case Gives::kSame:
                    EXPECT_EQ(local, result) << what;
                    break;
                case Gives::kNewProxy:
                    ASSERT_NE(nullptr, result) << what;
                    EXPECT_TRUE(result->isRemote()) << what;
                    // The cast must build another proxy instead of handing back the one it was
                    // given. The ping then shows that the new one really reaches the stub.
                    EXPECT_NE(remoteZorva.get(), static_cast<IBase*>(result.get())) << what;
                    EXPECT_TRUE(result->ping().isOk()) << what;
                    break;
                // Handled before the switch; listed so that the switch names every enumerator.
                case Gives::kTransportFailure:
                    break;
            }
        }
    }
}

// A real listener, so that a false answer cannot be put down to a null argument.
struct NullNotification : IServiceNotification {
    Return<void> onRegistration(const hidl_string&, const hidl_string&, bool) override {
        return ::android::hardware::Void();
    }
};

// A runtime directory where no service manager runs.
class WithoutManagerTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so no look-up runs with an empty directory path.
    void SetUp() override {
        ASSERT_FALSE(mDir.path().empty());
        setenv("HWBINDER_DIR", mDir.path().c_str(), 1);
    }
    // mDir is a member and therefore still alive while this runs.
    void TearDown() override { testsupport::forgetRuntimeDir(); }

    testsupport::TempDir mDir{"zorva-no-manager"};
};

// (getService would wait for a manager to come.)
TEST_F(WithoutManagerTest, ALookUpGivesNullAndNotificationsFalse) {
    EXPECT_EQ(nullptr, IZorva::tryGetService("default"));
    EXPECT_FALSE(IZorva::registerForNotifications("default", new NullNotification()));
}

// registerAsService answers the platform's failing status unchanged.
TEST_F(WithoutManagerTest, RegisterAsServicePassesTheFailureThrough) {
    Journal journal;
    const sp<IZorva> zorva = new FakeZorva(&journal);
    // The expected status is taken from the platform at run time, so the test does not depend on
    // which error a missing manager produces.
    const status_t platform =
            ::android::hardware::details::registerAsServiceInternal(zorva, "default");
    // Without this check, two OK results would also compare equal and the test would prove nothing
    // about failures.
    ASSERT_NE(OK, platform);
    EXPECT_EQ(platform, zorva->registerAsService("default"));
}

}  // namespace
