// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

#include <mutex>

#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android::hardware {

class BHwBinder;
class IBinder;

namespace details {
void startThreadPoolForExport();
}  // namespace details

// The process's serving threads, and its way to the service manager.
class ProcessState : public virtual RefBase {
public:
    static sp<ProcessState> self();

    // Starts the configured serving threads (all of them, less the one the caller promised to
    // join); once only.
    void startThreadPool();
    // Before the pool starts: serve with maxThreads threads in total, counting the caller when
    // it promises to join. INVALID_OPERATION once started, BAD_VALUE for zero threads.
    status_t setThreadPoolConfiguration(size_t maxThreads, bool callerJoinsThreadPool);
    size_t getMaxThreads();

    // The service manager's object: a proxy of object 0 on the manager's endpoint (null at once
    // when no manager listens there); in the manager's own process, the local object. caller is
    // not used.
    sp<IBinder> getContextObject(const sp<IBinder>& caller);
    // Host: serves object as object 0 on the manager's well-known endpoint in the runtime
    // directory. Call before anything in the process exports an object. ALREADY_EXISTS while
    // another manager answers there; BAD_VALUE for no object.
    status_t becomeContextManager(const sp<BHwBinder>& object);

private:
    friend void details::startThreadPoolForExport();

    ProcessState();

    std::mutex mLock;
    size_t mMaxThreads = 0;  // 0: not configured, one thread
    bool mCallerJoins = false;
    bool mStarted = false;
};

}  // namespace android::hardware
