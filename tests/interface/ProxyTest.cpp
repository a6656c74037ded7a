// SPDX-License-Identifier: Apache-2.0
// The client proxy over a scripted binder (what the transport would do) and over the real stub.
#include <android/hardware/zorva/1.0/BnHwZorva.h>
#include <android/hardware/zorva/1.0/BpHwZorva.h>
#include <android/hardware/zorva/1.0/implementation/Zorva.h>
#include <gtest/gtest.h>
#include <hidl/HidlBinderSupport.h>
#include <hwbinder/Binder.h>

#include <fcntl.h>
#include <unistd.h>

#include "InterfaceTestSupport.h"

using namespace zorva_test;
using ::android::DEAD_OBJECT;
using ::android::NOT_ENOUGH_DATA;
using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::wp;
using ::android::hardware::BHwBinder;
using ::android::hardware::hidl_binder_death_recipient;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::writeToParcel;
using ::android::hardware::zorva::V1_0::BnHwZorva;
using ::android::hardware::zorva::V1_0::BpHwZorva;
using ::android::hardware::zorva::V1_0::IZorva;

namespace {

// Stands where the transport would: answers each transaction as the test scripts, and records
// what it is asked to link and unlink.
class ScriptedBinder : public BHwBinder {
public:
    // The test must set this before its first transaction, because onTransact calls it unchecked
    // and an empty std::function throws. Tests that only link and unlink recipients leave it
    // unset.
    std::function<status_t(uint32_t code, const Parcel& request, Parcel* reply)> answer;
    // Weak pointers, so that recording a recipient does not keep it alive. A test can then see
    // through promote() whether the proxy still holds its wrapper.
    std::vector<wp<DeathRecipient>> linked;
    std::vector<wp<DeathRecipient>> unlinked;

    // Reports success without registering anything, so no death is ever delivered through this
    // binder. Tests only look at which recipients arrived and in what order.
    status_t linkToDeath(const sp<DeathRecipient>& recipient, void*, uint32_t) override {
        linked.push_back(recipient);
        return OK;
    }
    status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void*, uint32_t,
                           wp<DeathRecipient>*) override {
        unlinked.push_back(recipient);
        return OK;
    }

protected:
    // The status returned by the script is what the proxy sees as the outcome of the transport,
    // while an exception from the remote side has to be written into the reply.
    status_t onTransact(uint32_t code, const Parcel& request, Parcel* reply, uint32_t,
                        TransactCallback) override {
        return answer(code, request, reply);
    }
};

// Only the identity of this recipient matters to the tests, so the death notice is ignored.
struct NullRecipient : hidl_death_recipient {
    void serviceDied(uint64_t, const wp<::android::hidl::base::V1_0::IBase>&) override {}
};

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The journal is published before the trace tag is switched on, so the first trace event
        // already has somewhere to go. Two named callbacks make the order inside a batch visible.
        gTraceJournal = &mJournal;
        setTraceTags(kHalTag);
        InstrumentorAccess::set(*mProxy, true,
                                {mJournal.callback("cb1"), mJournal.callback("cb2")});
    }
    void TearDown() override {
        // The reverse of SetUp: tracing stops before the pointer is cleared, so no event meets a
        // null journal.
        setTraceTags(0);
        gTraceJournal = nullptr;
    }

    // Logs what the callback received as one journal line, which places the caller's callback
    // among the trace and instrumentation events. The Return goes back to the test, which has to
    // look at its status.
    Return<void> get(const hidl_string& name) {
        return mProxy->GetAppFlag(name, [this](int32_t result, const hidl_handle& fd) {
            mJournal.add("caller cb " + std::to_string(result) +
                         (fd.getNativeHandle() == nullptr ? " empty" : " handle"));
        });
    }

    // The order of these members matters. The proxy is built from the binder, and since members
    // are destroyed in reverse, the journal outlives the proxy that holds its callbacks.
    Journal mJournal;
    sp<ScriptedBinder> mBinder = new ScriptedBinder();
    sp<BpHwZorva> mProxy = new BpHwZorva(mBinder);
};

// The transaction goes straight into a stub in the same process, so parcelling runs on both sides.
// The pipe shows that the descriptor handed back is a working one: a byte written through it must
// come out of the original read end.
TEST_F(ProxyTest, OverTheRealStubDescriptorsComeBackWhole) {
    sp<BpHwZorva> proxy = new BpHwZorva(
            new BnHwZorva(new ::android::hardware::zorva::V1_0::implementation::Zorva()));
    EXPECT_TRUE(proxy->isRemote());
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    // One descriptor followed by one plain int: data[0] is the write end of the pipe, data[1] the
    // number 99. Both kinds of entry have to survive the trip.
    native_handle_t* native = native_handle_create(1, 1);
    native->data[0] = fds[1];
    native->data[1] = 99;
    ASSERT_TRUE(proxy->SetAppFlag("flag", hidl_handle(native)).isOk());
    // Starts at a value the call is not expected to deliver, so the check for 1 after the call
    // also fails if the callback never ran.
    int32_t result = -1;
    ASSERT_TRUE(proxy->GetAppFlag("flag", [&](int32_t r, const hidl_handle& fd) {
                         result = r;
                         // A failing ASSERT leaves only this lambda, not the test, which carries
                         // on with the checks after the call.
                         ASSERT_EQ(1, fd->numFds);
                         EXPECT_EQ(99, fd->data[1]);
                         EXPECT_EQ(1, write(fd->data[0], "z", 1));
                     }).isOk());
    EXPECT_EQ(1, result);
    char c = 0;
    // The byte arrives whatever number the returned descriptor has, so the test does not depend on
    // whether it was duplicated on the way.
    EXPECT_EQ(1, read(fds[0], &c, 1));
    EXPECT_EQ('z', c);
    // This frees the handle structure but does not close the descriptors in it, so both pipe ends
    // are closed separately.
    native_handle_delete(native);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(ProxyTest, SetAppFlagEventOrderAndRequest) {
    mBinder->answer = [this](uint32_t code, const Parcel& request, Parcel* reply) {
        // SetAppFlag travels as code 1. The interface token comes first in the request, so it is
        // checked before anything else is read.
        EXPECT_EQ(1u, code);
        EXPECT_TRUE(request.enforceInterface(IZorva::descriptor));
        mJournal.add("transact");
        // SetAppFlag returns no values, so an OK status is the whole reply.
        return writeToParcel(Status::ok(), reply);
    };
    ASSERT_TRUE(mProxy->SetAppFlag("flag", hidl_handle()).isOk());
    // The entry batch carries the two arguments (n=2) and the exit batch nothing (n=0). The
    // transaction falls between them, and the trace section encloses it all.
    EXPECT_EQ((std::vector<std::string>{
                      "begin HIDL::IZorva::SetAppFlag::client",
                      "cb1 CLIENT_API_ENTRY android.hardware.zorva/1.0/IZorva/SetAppFlag n=2",
                      "cb2 CLIENT_API_ENTRY android.hardware.zorva/1.0/IZorva/SetAppFlag n=2",
                      "transact",
                      "cb1 CLIENT_API_EXIT android.hardware.zorva/1.0/IZorva/SetAppFlag n=0",
                      "cb2 CLIENT_API_EXIT android.hardware.zorva/1.0/IZorva/SetAppFlag n=0",
                      "end",
              }),
              mJournal.lines());
}

TEST_F(ProxyTest, GetAppFlagRunsTheCallerBeforeItsExitAndClosesTheSectionLast) {
    mBinder->answer = [](uint32_t, const Parcel&, Parcel* reply) {
        // The proxy reads the reply in this order: status, result, handle. The null handle reaches
        // the caller as an empty one, which the journal shows as "caller cb 0 empty".
        writeToParcel(Status::ok(), reply);
        reply->writeInt32(0);
        return reply->writeNativeHandleNoDup(nullptr);
    };
    ASSERT_TRUE(get("never").isOk());
    // One argument goes in (n=1) and two values come out (n=2): the result and the handle.
    EXPECT_EQ((std::vector<std::string>{
                      "begin HIDL::IZorva::GetAppFlag::client",
                      "cb1 CLIENT_API_ENTRY android.hardware.zorva/1.0/IZorva/GetAppFlag n=1",
                      "cb2 CLIENT_API_ENTRY android.hardware.zorva/1.0/IZorva/GetAppFlag n=1",
                      "caller cb 0 empty",
                      "cb1 CLIENT_API_EXIT android.hardware.zorva/1.0/IZorva/GetAppFlag n=2",
                      "cb2 CLIENT_API_EXIT android.hardware.zorva/1.0/IZorva/GetAppFlag n=2",
                      "end",
              }),
              mJournal.lines());
}

// Every way a reply can fail, for both methods: the status the caller gets, and that neither the
// caller's callback nor an exit batch ran.
TEST_F(ProxyTest, FailuresReachTheCallerWithoutCallbackOrExit) {
    // The transport succeeds here and the exception travels inside the reply, so the caller gets
    // the exception code and its message while transactionError() stays OK.
    auto exception = [](Parcel* r) {
        return writeToParcel(Status::fromExceptionCode(Status::EX_NULL_POINTER, "null name"), r);
    };
    // Nothing is written and the transport itself fails, so the caller sees EX_TRANSACTION_FAILED
    // with this status as the transport error.
    auto peerGone = [](Parcel*) { return DEAD_OBJECT; };
    // The transport reports success but the reply has no status to read, so the failure arises in
    // the proxy as NOT_ENOUGH_DATA.
    auto empty = [](Parcel*) { return OK; };
    struct Row {
        const char* fault;
        bool set;  // SetAppFlag, else GetAppFlag
        std::function<status_t(Parcel*)> reply;
        int32_t exception;
        status_t transportError;
        const char* message;
    } rows[] = {
            {"peer gone", false, peerGone, Status::EX_TRANSACTION_FAILED, DEAD_OBJECT, ""},
            {"remote exception", false, exception, Status::EX_NULL_POINTER, OK, "null name"},
            {"reply ends after the status", false,
             [](Parcel* r) { return writeToParcel(Status::ok(), r); },
             Status::EX_TRANSACTION_FAILED, NOT_ENOUGH_DATA, ""},
            {"reply ends before the handle", false,
             [](Parcel* r) {
                 // The status and a result of 1 can be read, but the handle is missing. The caller
                 // must not be given the result alone.
                 writeToParcel(Status::ok(), r);
                 return r->writeInt32(1);
             },
             Status::EX_TRANSACTION_FAILED, NOT_ENOUGH_DATA, ""},
            {"empty reply", false, empty, Status::EX_TRANSACTION_FAILED, NOT_ENOUGH_DATA, ""},
            {"set: peer gone", true, peerGone, Status::EX_TRANSACTION_FAILED, DEAD_OBJECT, ""},
            {"set: remote exception", true, exception, Status::EX_NULL_POINTER, OK, "null name"},
            {"set: empty reply", true, empty, Status::EX_TRANSACTION_FAILED, NOT_ENOUGH_DATA, ""},
    };
    for (const Row& row : rows) {
        // The rows share one proxy and one journal, so each must start from an empty one.
        mJournal.clear();
        mBinder->answer = [&row](uint32_t, const Parcel&, Parcel* reply) {
            return row.reply(reply);
        };
        Return<void> ret = row.set ? mProxy->SetAppFlag("flag", hidl_handle()) : get("flag");
        // A reference into ret, which therefore has to stay in scope for the checks below.
        const Status& status = ret.getStatus();
        EXPECT_EQ(row.exception, status.exceptionCode()) << row.fault;
        EXPECT_EQ(row.transportError, status.transactionError()) << row.fault;
        EXPECT_EQ(row.message, status.exceptionMessage()) << row.fault;
        const std::string method = row.set ? "SetAppFlag" : "GetAppFlag";
        const std::string entry = " CLIENT_API_ENTRY android.hardware.zorva/1.0/IZorva/" + method +
                                  (row.set ? " n=2" : " n=1");
        // "end" is expected although the exit batch is not: the trace section closes on the
        // failure paths too.
        EXPECT_EQ((std::vector<std::string>{
                          "begin HIDL::IZorva::" + method + "::client",
                          "cb1" + entry,
                          "cb2" + entry,
                          "end",
                  }),
                  mJournal.lines())
                << row.fault;
    }
}

TEST_F(ProxyTest, FlagSwitchedMidCallGivesNeitherBatch) {
    // The flag is off when the call starts and is switched on while the transaction runs. An exit
    // batch without its entry batch would be unpaired, so neither is given. The trace lines do not
    // depend on this flag.
    InstrumentorAccess::setEnabled(*mProxy, false);
    mBinder->answer = [this](uint32_t, const Parcel&, Parcel* reply) {
        InstrumentorAccess::setEnabled(*mProxy, true);
        return writeToParcel(Status::ok(), reply);
    };
    ASSERT_TRUE(mProxy->SetAppFlag("flag", hidl_handle()).isOk());
    EXPECT_EQ((std::vector<std::string>{"begin HIDL::IZorva::SetAppFlag::client", "end"}),
              mJournal.lines());
}

TEST_F(ProxyTest, UnlinkRemovesTheNewestLinkFirst) {
    const sp<hidl_death_recipient> recipient = new NullRecipient();
    // Linking the same recipient twice makes two links, with cookies 1 and 2. unlinkToDeath takes
    // no cookie, so the order of linking alone decides which link goes.
    EXPECT_TRUE(mProxy->linkToDeath(recipient, 1));
    EXPECT_TRUE(mProxy->linkToDeath(recipient, 2));
    ASSERT_EQ(2u, mBinder->linked.size());
    // A recipient the proxy does not know is refused by the proxy itself, without asking the
    // binder.
    EXPECT_FALSE(mProxy->unlinkToDeath(new NullRecipient())) << "never linked";
    EXPECT_TRUE(mBinder->unlinked.empty());

    EXPECT_TRUE(mProxy->unlinkToDeath(recipient));
    EXPECT_TRUE(mProxy->unlinkToDeath(recipient));
    EXPECT_FALSE(mProxy->unlinkToDeath(recipient)) << "nothing left to unlink";
    ASSERT_EQ(2u, mBinder->unlinked.size());
    // The link with cookie 2 goes first, then the one with cookie 1. Comparing the weak pointers
    // needs no live wrapper.
    EXPECT_EQ(mBinder->linked[1], mBinder->unlinked[0]);
    EXPECT_EQ(mBinder->linked[0], mBinder->unlinked[1]);
}

TEST_F(ProxyTest, TheLastStrongReferenceEmptiesTheRecipientList) {
    EXPECT_TRUE(mProxy->linkToDeath(new NullRecipient(), 1));
    ASSERT_EQ(1u, mBinder->linked.size());
    // The strong pointer from promote() is a temporary that ends with this statement, so it cannot
    // keep the wrapper alive past the next line.
    EXPECT_NE(nullptr, mBinder->linked[0].promote());
    // The fixture holds the only strong reference to the proxy, so this destroys it without any
    // unlink by the test.
    mProxy = nullptr;
    EXPECT_EQ(nullptr, mBinder->linked[0].promote()) << "the proxy let its wrapper go";
}

}  // namespace
