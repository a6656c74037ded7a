// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

#include <mutex>

#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android::hardware {

namespace details {
void startThreadPoolForExport();
}  // namespace details

// The process's serving threads.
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

private:
    friend void details::startThreadPoolForExport();

    ProcessState();

    std::mutex mLock;
    size_t mMaxThreads = 0;  // 0: not configured, one thread
    bool mCallerJoins = false;
    bool mStarted = false;
};

}  // namespace android::hardware
