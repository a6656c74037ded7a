// SPDX-License-Identifier: Apache-2.0
#include "TestObjects.h"

#include <hwbinder/IPCThreadState.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace zorva_test {

using android::BAD_VALUE;
using android::INVALID_OPERATION;
using android::OK;
using android::hardware::IPCThreadState;

// Implements the object that the tests call across the transport. A request starts with the token
// that writeHeader puts there, and onTransact checks it before looking at the code. Some codes
// answer from the request alone, others keep a handle or a binder for later calls, and some call
// another binder and relay its answer. mLock guards the kept state and the waiting flag, through
// which kReplyThenWait and kReleaseWaiter meet.
void writeHeader(Parcel* parcel) {
    parcel->writeInterfaceToken(kToken);
}

// The stored handle is a clone with descriptors of its own: closing releases those, deleting frees
// the structure, and both are needed.
TestObject::~TestObject() {
    if (mStored != nullptr) {
        native_handle_close(mStored);
        native_handle_delete(mStored);
    }
}

status_t TestObject::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                uint32_t /*flags*/, TransactCallback callback) {
    if (!data.enforceInterface(kToken)) return BAD_VALUE;
    switch (code) {
        case kPing:
            return reply->writeInt32(getpid());
        case kCaller:
            reply->writeInt32(IPCThreadState::self()->getCallingPid());
            return reply->writeInt32(static_cast<int32_t>(IPCThreadState::self()->getCallingUid()));
        case kStore: {
            const native_handle_t* handle;
            if (status_t err = data.readNativeHandleNoDup(&handle); err != OK) return err;
            std::lock_guard<std::mutex> lock(mLock);
            // A second kStore replaces the first handle, which must be closed here or its
            // descriptors would stay open for the life of the process.
            if (mStored != nullptr) {
                native_handle_close(mStored);
                native_handle_delete(mStored);
            }
            // The handle was read without duplicating, so its descriptors are not ours to keep;
            // the clone duplicates them and can outlive the request.
            mStored = native_handle_clone(handle);
            return OK;
        }
        case kFetch: {
            std::lock_guard<std::mutex> lock(mLock);
            reply->writeNativeHandleNoDup(mStored);
            callback(*reply);  // sent before the lock goes: the handle stays open
            return OK;
        }
        case kEcho: {
            uint32_t size;
            size_t handle;
            const void* bytes;
            const native_handle_t* nativeHandle;
            if (status_t err = data.readUint32(&size); err != OK) return err;
            if (status_t err = data.readBuffer(size, &handle, &bytes); err != OK) return err;
            if (status_t err = data.readNativeHandleNoDup(&nativeHandle); err != OK) return err;
            reply->writeUint32(size);
            reply->writeBuffer(bytes, size, &handle);
            return reply->writeNativeHandleNoDup(nativeHandle);
        }
        case kCallBack: {
            sp<IBinder> target;
            uint32_t targetCode;
            if (status_t err = data.readStrongBinder(&target); err != OK) return err;
            if (status_t err = data.readUint32(&targetCode); err != OK) return err;
            Parcel request, answer;
            writeHeader(&request);
            // Runs without mLock, so the target may call back into this object. Only the first
            // int32 of the answer is relayed: with kCaller as the target code, the pid comes back
            // and the uid is left behind.
            status_t err = target->transact(targetCode, request, &answer);
            if (err != OK) return err;
            return reply->writeInt32(answer.readInt32());
        }
        case kNewObject:
            return reply->writeStrongBinder(new TestObject());
        case kHold: {
            std::lock_guard<std::mutex> lock(mLock);
            return data.readStrongBinder(&mHeld);
        }
        case kDropHeld: {
            std::lock_guard<std::mutex> lock(mLock);
            mHeld = nullptr;
            return OK;
        }
        case kHeldPing: {
            sp<IBinder> held;
            {
                std::lock_guard<std::mutex> lock(mLock);
                // The copy holds a strong reference, so a kDropHeld on another thread cannot
                // destroy the binder during the call, and mLock is free again before transact.
                held = mHeld;
            }
            if (held == nullptr) return BAD_VALUE;
            Parcel request, answer;
            writeHeader(&request);
            if (status_t err = held->transact(kPing, request, &answer); err != OK) return err;
            return reply->writeInt32(answer.readInt32());
        }
        case kGetHeld: {
            std::lock_guard<std::mutex> lock(mLock);
            return reply->writeStrongBinder(mHeld);
        }
        case kSelf:
            return reply->writeStrongBinder(this);
        case kFail:
            return INVALID_OPERATION;
        case kReplyTwice:
            reply->writeInt32(1);
            callback(*reply);
            // Empties the parcel, so that the second reply holds just 2 and not 1 followed by 2.
            reply->freeData();
            reply->writeInt32(2);
            callback(*reply);
            return OK;
        case kReplyThenWait: {
            reply->writeInt32(getpid());
            {
                std::lock_guard<std::mutex> lock(mLock);
                // Set before the reply is handed over: the caller may send kReleaseWaiter as soon
                // as it has the pid, and must then find the flag true.
                mWaiting = true;
            }
            callback(*reply);
            std::unique_lock<std::mutex> lock(mLock);
            // The predicate covers a release that came before this wait, which then returns at
            // once, as well as spurious wakeups.
            mReleased.wait_for(lock, std::chrono::seconds(10), [this] { return !mWaiting; });
            // After a timeout the flag is still true; clearing it makes a late kReleaseWaiter
            // answer 0.
            mWaiting = false;
            return OK;
        }
        case kReleaseWaiter: {
            std::lock_guard<std::mutex> lock(mLock);
            // Reads and clears the flag in one step under the lock, so of two releases for one
            // waiter the first answers 1 and the second 0.
            const bool waiting = std::exchange(mWaiting, false);
            mReleased.notify_all();
            return reply->writeInt32(waiting ? 1 : 0);
        }
        default:
            return BHwBinder::onTransact(code, data, reply, 0, callback);
    }
}

}  // namespace zorva_test
