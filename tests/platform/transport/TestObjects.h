// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Binder.h>
#include <hwbinder/Parcel.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

// The object the helper serves, and the codes the tests call it with.
namespace zorva_test {

using android::sp;
using android::status_t;
using android::hardware::BHwBinder;
using android::hardware::IBinder;
using android::hardware::Parcel;

enum Code : uint32_t {
    kPing = IBinder::FIRST_CALL_TRANSACTION,  // -> int32 pid
    kCaller,                                  // -> int32 calling pid, int32 calling uid
    kStore,                                   // native handle: keeps a clone
    kFetch,                                   // -> the kept handle
    kEcho,                                    // buffer(size) + handle -> the same back
    kCallBack,                                // binder, code -> what the binder answered
    kNewObject,                               // -> a new local object (answers kPing)
    kHold,                                    // binder: kept until kDropHeld
    kDropHeld,
    kHeldPing,       // -> kPing on the held binder
    kGetHeld,        // -> the held binder
    kSelf,           // -> this object
    kFail,           // -> answers INVALID_OPERATION
    kReplyTwice,     // -> int32 1 handed over, then int32 2 handed over again
    kReplyThenWait,  // -> int32 pid handed over; then waits (at most 10 s) for kReleaseWaiter
    kReleaseWaiter,  // -> int32 1 when a kReplyThenWait was still waiting, else 0
};

constexpr char kToken[] = "zorva.test@1.0::ITest";

class TestObject : public BHwBinder {
public:
    ~TestObject() override;

protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                        TransactCallback callback) override;

private:
    std::mutex mLock;
    native_handle_t* mStored = nullptr;
    sp<IBinder> mHeld;
    std::condition_variable mReleased;
    bool mWaiting = false;
};

// Tells when it is destroyed.
class Tracked : public TestObject {
public:
    explicit Tracked(std::atomic<bool>* gone) : mGone(gone) {}
    ~Tracked() override { *mGone = true; }

private:
    std::atomic<bool>* mGone;
};

// Writes a request: the token, then what the caller adds.
void writeHeader(Parcel* parcel);

}  // namespace zorva_test
