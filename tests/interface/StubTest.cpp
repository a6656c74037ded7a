// SPDX-License-Identifier: Apache-2.0
// The server stub fed crafted parcels: what it reads, what it refuses, what it writes and when
// the reply leaves.
#include <android/hardware/zorva/1.0/BnHwZorva.h>
#include <android/hardware/zorva/1.0/implementation/Zorva.h>
#include <gtest/gtest.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/Static.h>

#include "InterfaceTestSupport.h"

using namespace zorva_test;
using ::android::BAD_TYPE;
using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::UNKNOWN_TRANSACTION;
using ::android::wp;
using ::android::hardware::BHwBinder;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::Parcel;
using ::android::hardware::readFromParcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;
using ::android::hardware::writeEmbeddedToParcel;
using ::android::hardware::zorva::V1_0::BnHwZorva;
using ::android::hardware::zorva::V1_0::IZorva;

namespace {

// A string takes two buffers: the hidl_string record, then its characters, embedded at the
// record's pointer field through the parent handle. Tests that want a broken name write only part
// of this. A failing ASSERT returns from this helper only.
void writeName(Parcel* p, const hidl_string& name) {
    size_t handle = 0;
    ASSERT_EQ(OK, p->writeBuffer(&name, sizeof(name), &handle));
    ASSERT_EQ(OK, writeEmbeddedToParcel(name, p, handle, 0));
}

// Token, name, handle is the order in which the stub reads them. The token is a parameter so that
// a test can send one of another interface.
void writeSetRequest(Parcel* p, const char* token, const hidl_string& name,
                     const native_handle_t* handle) {
    ASSERT_EQ(OK, p->writeInterfaceToken(token));
    writeName(p, name);
    ASSERT_EQ(OK, p->writeNativeHandleNoDup(handle));
}

// The same request without the handle, which GetAppFlag does not take but returns.
void writeGetRequest(Parcel* p, const char* token, const hidl_string& name) {
    ASSERT_EQ(OK, p->writeInterfaceToken(token));
    writeName(p, name);
}

class StubTest : public ::testing::Test {
protected:
    void SetUp() override {
        gTraceJournal = &mJournal;
        setTraceTags(kHalTag);
        // The stub's own instrumentation is switched on here. Two callbacks show that each batch
        // runs in the order in which they were registered.
        InstrumentorAccess::set(*mStub, true, {mJournal.callback("cb1"), mJournal.callback("cb2")});
    }
    void TearDown() override {
        // Tracing is switched off before the journal pointer is cleared, so no event is recorded
        // through a null pointer.
        setTraceTags(0);
        gTraceJournal = nullptr;
    }

    // Calls the stub directly, with no transport between. The callback stands for sending the
    // reply, so "reply sent" in the journal means that the stub sent it from inside the call;
    // without that line the reply is left to whoever called onTransact.
    status_t transact(uint32_t code, const Parcel& request, Parcel* reply, uint32_t flags = 0) {
        return mStub->onTransact(code, request, reply, flags,
                                 [this](Parcel&) { mJournal.add("reply sent"); });
    }

    // The implementation writes to the journal and the stub wraps the implementation, so they are
    // declared in that order and destroyed in the opposite one.
    Journal mJournal;
    sp<FakeZorva> mImpl = new FakeZorva(&mJournal);
    sp<BnHwZorva> mStub = new BnHwZorva(mImpl);
};

TEST_F(StubTest, SetAppFlagEventsAndTheReplyThatLeavesAfterReturning) {
    Parcel request, reply;
    writeSetRequest(&request, IZorva::descriptor, "flag", nullptr);
    // The fake logs "impl SetAppFlag flag" by itself before it runs this function, so the handle
    // line comes second.
    mImpl->onSet = [this](const hidl_string&, const hidl_handle& fd) {
        mJournal.add(fd.getNativeHandle() == nullptr ? "impl got empty handle" : "impl got handle");
        return Void();
    };
    ASSERT_EQ(OK, transact(1, request, &reply, 0x1234 /* flags are not examined */));
    // The section ends before the exit batch here, whereas on the proxy side "end" comes last.
    // Nothing is returned, so the exit batch has n=0.
    EXPECT_EQ((std::vector<std::string>{
                      "begin HIDL::IZorva::SetAppFlag::server",
                      "cb1 SERVER_API_ENTRY android.hardware.zorva/1.0/IZorva/SetAppFlag n=2",
                      "cb2 SERVER_API_ENTRY android.hardware.zorva/1.0/IZorva/SetAppFlag n=2",
                      "impl SetAppFlag flag",
                      "impl got empty handle",
                      "end",
                      "cb1 SERVER_API_EXIT android.hardware.zorva/1.0/IZorva/SetAppFlag n=0",
                      "cb2 SERVER_API_EXIT android.hardware.zorva/1.0/IZorva/SetAppFlag n=0",
              }),
              mJournal.lines())
            << "and no reply sent from inside the call";
    Status status;
    // The status is the first thing in the reply, as the proxy expects.
    ASSERT_EQ(OK, readFromParcel(&status, reply));
    EXPECT_TRUE(status.isOk());
}

TEST_F(StubTest, GetAppFlagReplyLeavesFromInsideTheImplementation) {
    // The real implementation is used in place of the fake, so the fixture's stub plays no part
    // and this one needs its own instrumentation. One callback is enough to place the batches.
    sp<BnHwZorva> stub =
            new BnHwZorva(new ::android::hardware::zorva::V1_0::implementation::Zorva());
    InstrumentorAccess::set(*stub, true, {mJournal.callback("cb1")});
    Parcel request, reply;
    // No flag of this name was set, so the answer is a result of 0 with a null handle.
    writeGetRequest(&request, IZorva::descriptor, "never");
    bool replySent = false;
    // The stub must hand over the very parcel it was given, already filled, since the receiver may
    // send it before onTransact returns.
    ASSERT_EQ(OK, stub->onTransact(2, request, &reply, 0, [&](Parcel& sent) {
        replySent = true;
        EXPECT_EQ(&sent, &reply);
        mJournal.add("reply sent");
    }));
    ASSERT_TRUE(replySent);
    // The reply leaves after the exit batch, once the result and the handle are in it. All of this
    // happens while the implementation is still inside its call of the result callback.
    EXPECT_EQ((std::vector<std::string>{
                      "begin HIDL::IZorva::GetAppFlag::server",
                      "cb1 SERVER_API_ENTRY android.hardware.zorva/1.0/IZorva/GetAppFlag n=1",
                      "end",
                      "cb1 SERVER_API_EXIT android.hardware.zorva/1.0/IZorva/GetAppFlag n=2",
                      "reply sent",
              }),
              mJournal.lines());
    Status status;
    int32_t result = -1;
    // The start values differ from the expected ones, -1 against 0 and a non-null pointer against
    // null, so the checks pass only if the reads stored something. The made-up pointer is never
    // dereferenced.
    const native_handle_t* handle = reinterpret_cast<const native_handle_t*>(1);
    ASSERT_EQ(OK, readFromParcel(&status, reply));
    EXPECT_TRUE(status.isOk());
    ASSERT_EQ(OK, reply.readInt32(&result));
    EXPECT_EQ(0, result);
    // The nullable read accepts a null handle as a valid value.
    ASSERT_EQ(OK, reply.readNullableNativeHandleNoDup(&handle));
    EXPECT_EQ(nullptr, handle);
}

TEST_F(StubTest, WrongTokenIsRefusedBeforeAnythingHappens) {
    // Both methods are tried, 1 for SetAppFlag and 2 for GetAppFlag, each with a request that is
    // well formed apart from its token.
    for (uint32_t code : {1u, 2u}) {
        Parcel request, reply;
        if (code == 1) {
            writeSetRequest(&request, "android.hardware.other@1.0::IOther", "flag", nullptr);
        } else {
            writeGetRequest(&request, "android.hardware.other@1.0::IOther", "flag");
        }
        EXPECT_EQ(BAD_TYPE, transact(code, request, &reply)) << code;
        EXPECT_EQ(0u, reply.dataSize()) << code;
    }
    // An empty journal shows that the token is checked before the trace section opens and before
    // the first callback runs.
    EXPECT_TRUE(mJournal.lines().empty());
}

TEST_F(StubTest, UnreadableRequestsEndWithTheReadStatus) {
    // Each row starts with the right token and breaks at a later point, so the failure comes from
    // reading the arguments.
    struct Row {
        const char* fault;
        uint32_t code;
        std::function<void(Parcel*)> write;
    } rows[] = {
            {"name missing", 1, [](Parcel* p) { p->writeInterfaceToken(IZorva::descriptor); }},
            {"name is an int", 2,
             [](Parcel* p) {
                 p->writeInterfaceToken(IZorva::descriptor);
                 // A plain int stands where the buffer record of the string belongs.
                 p->writeInt32(16);
             }},
            {"name record without its characters", 1,
             [](Parcel* p) {
                 p->writeInterfaceToken(IZorva::descriptor);
                 // The record says that four characters follow, but their embedded buffer is never
                 // written, so reading the record works and reading the characters fails.
                 hidl_string name("flag");
                 size_t handle;
                 p->writeBuffer(&name, sizeof(name), &handle);
             }},
            {"handle missing", 1,
             [](Parcel* p) {
                 p->writeInterfaceToken(IZorva::descriptor);
                 // The name is complete, which moves the failure on to the handle.
                 writeName(p, "flag");
             }},
            {"handle is an int", 1,
             [](Parcel* p) {
                 p->writeInterfaceToken(IZorva::descriptor);
                 writeName(p, "flag");
                 p->writeInt32(3);
             }},
    };
    for (const Row& row : rows) {
        Parcel request, reply;
        row.write(&request);
        const status_t err = transact(row.code, request, &reply);
        // Only the fact of an error is fixed here, not which one, as the rows fail in different
        // reads. The empty reply shows that no status was written either.
        EXPECT_NE(OK, err) << row.fault;
        EXPECT_EQ(0u, reply.dataSize()) << row.fault;
    }
    EXPECT_TRUE(mJournal.lines().empty()) << "no section, no event, no call";
}

TEST_F(StubTest, UnexpectedNullBecomesANullPointerException) {
    Parcel request, reply;
    ASSERT_EQ(OK, request.writeInterfaceToken(IZorva::descriptor));
    size_t handle = 0;
    // Unlike the broken requests above, this one can be read but holds a null where a value is
    // required. The transaction therefore returns OK and the error goes to the caller as an
    // exception in the reply.
    ASSERT_EQ(OK, request.writeBuffer(nullptr, 0, &handle));  // a null name record
    ASSERT_EQ(OK, transact(2, request, &reply));
    Status status;
    ASSERT_EQ(OK, readFromParcel(&status, reply));
    EXPECT_EQ(Status::EX_NULL_POINTER, status.exceptionCode());
    EXPECT_TRUE(status.exceptionMessage().empty());
    // The stub gives up before it opens the section or calls the implementation.
    EXPECT_TRUE(mJournal.lines().empty());
}

TEST_F(StubTest, OtherCodesGoToTheBaseUnchanged) {
    Parcel request, reply;
    // The token is right, so the refusal is due to the code alone: neither 3 nor 0x00ffffff is one
    // of the two methods.
    ASSERT_EQ(OK, request.writeInterfaceToken(IZorva::descriptor));
    EXPECT_EQ(UNKNOWN_TRANSACTION, transact(3, request, &reply));
    EXPECT_EQ(UNKNOWN_TRANSACTION, transact(0x00ffffff, request, &reply, 1));
    EXPECT_TRUE(mJournal.lines().empty());
}

TEST_F(StubTest, TheFlagIsSampledOnceAndTheTagAskedAtEachEnd) {
    // The tag is on and the flag off when the first call starts. It therefore gets a begin but no
    // entry batch, and the changes made inside the implementation leave it without an end and
    // without an exit batch.
    InstrumentorAccess::setEnabled(*mStub, false);
    mImpl->onSet = [this](const hidl_string&, const hidl_handle&) {
        InstrumentorAccess::setEnabled(*mStub, true);  // too late for this call
        setTraceTags(0);                               // the section stays open
        return Void();
    };
    Parcel request, reply;
    writeSetRequest(&request, IZorva::descriptor, "flag", nullptr);
    ASSERT_EQ(OK, transact(1, request, &reply));
    EXPECT_EQ((std::vector<std::string>{"begin HIDL::IZorva::SetAppFlag::server",
                                        "impl SetAppFlag flag"}),
              mJournal.lines());

    mJournal.clear();
    // The second call starts the other way round: the tag is still 0 from the first call and the
    // flag is on. There is no begin, but both batches run, and the end appears because the tag is
    // back by then.
    InstrumentorAccess::setEnabled(*mStub, true);
    mImpl->onSet = [this](const hidl_string&, const hidl_handle&) {
        InstrumentorAccess::setEnabled(*mStub, false);  // the exit batch still goes
        setTraceTags(kHalTag);                          // an end without its begin
        return Void();
    };
    // Fresh parcels are needed, since the first request has been read and the first reply already
    // holds a status.
    Parcel request2, reply2;
    writeSetRequest(&request2, IZorva::descriptor, "flag", nullptr);
    ASSERT_EQ(OK, transact(1, request2, &reply2));
    EXPECT_EQ((std::vector<std::string>{
                      "cb1 SERVER_API_ENTRY android.hardware.zorva/1.0/IZorva/SetAppFlag n=2",
                      "cb2 SERVER_API_ENTRY android.hardware.zorva/1.0/IZorva/SetAppFlag n=2",
                      "impl SetAppFlag flag",
                      "end",
                      "cb1 SERVER_API_EXIT android.hardware.zorva/1.0/IZorva/SetAppFlag n=0",
                      "cb2 SERVER_API_EXIT android.hardware.zorva/1.0/IZorva/SetAppFlag n=0",
              }),
              mJournal.lines());
}

using StubDeathTest = StubTest;

// The fixture alias gives the suite a name ending in DeathTest, which makes GoogleTest run it
// ahead of the ordinary suites.
TEST_F(StubDeathTest, BrokenImplementationContractsEndTheProcess) {
    struct Row {
        const char* what;
        std::function<Return<void>(const hidl_string&, IZorva::GetAppFlag_cb)> onGet;
        // A regular expression matched against what the dying process writes to stderr, which is
        // why the final full stops are escaped.
        const char* message;
    } rows[] = {
            {"callback never called",
             [](const hidl_string&, IZorva::GetAppFlag_cb) { return Void(); },
             "android.hardware.zorva@1.0::Zorva: GetAppFlag: _hidl_cb not called, but must be "
             "called once\\."},
            {"callback called twice",
             [](const hidl_string&, IZorva::GetAppFlag_cb cb) {
                 // The first call is valid, so the process has to end at the second one.
                 cb(0, hidl_handle());
                 cb(0, hidl_handle());
                 return Void();
             },
             "android.hardware.zorva@1.0::Zorva: GetAppFlag: _hidl_cb called a second time, but "
             "must be called once\\."},
            {"failed Return",
             [](const hidl_string&, IZorva::GetAppFlag_cb cb) -> Return<void> {
                 // The callback is called once, as required, which leaves the failed Return as the
                 // only broken rule.
                 cb(0, hidl_handle());
                 return Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, "broken");
             },
             "Failed HIDL return status: .*broken"},
    };
    for (const Row& row : rows) {
        mImpl->onGet = row.onGet;
        Parcel request, reply;
        writeGetRequest(&request, IZorva::descriptor, "flag");
        // The call runs in a child process. Its death and whatever it wrote to the journal or the
        // reply stay there, so the loop goes on with the next row.
        EXPECT_DEATH(transact(2, request, &reply), row.message) << row.what;
    }
}

TEST(StubCacheTest, AStubLeavesOnlyItsOwnCacheEntry) {
    Journal journal;
    sp<FakeZorva> impl = new FakeZorva(&journal);
    auto& cache = ::android::hardware::details::gBnMap;
    sp<BnHwZorva> older = new BnHwZorva(impl);
    sp<BnHwZorva> newer = new BnHwZorva(impl);
    // Both stubs wrap the same implementation, which is the cache key, so only one of them can
    // have the entry. It is set by hand to the newer one.
    cache.set(impl.get(), wp<BHwBinder>(newer.get()));
    older = nullptr;
    // Destroying the older stub must not remove an entry that points to another stub, although the
    // key is the same.
    EXPECT_EQ(newer.get(), cache.get(impl.get()).promote().get());
    newer = nullptr;
    EXPECT_EQ(nullptr, cache.get(impl.get()).promote());
    // A failed promote() would also fit an entry left behind with a dead stub. unsafe_get()
    // returns the stored pointer without checking that its object lives, so null here rules that
    // out.
    EXPECT_EQ(nullptr, cache.get(impl.get()).unsafe_get()) << "the entry itself is gone";
}

}  // namespace
