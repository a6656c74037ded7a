// SPDX-License-Identifier: Apache-2.0
#include <hwbinder/ProcessState.h>

#include <thread>

#include "transport/ProcessTransport.h"
#include "transport/calls/Dispatch.h"

namespace android::hardware {

ProcessState::ProcessState() = default;

sp<ProcessState> ProcessState::self() {
    // Lives for the whole process: serving threads use it until exit.
    static sp<ProcessState>* process = new sp<ProcessState>(new ProcessState());
    return *process;
}

void ProcessState::startThreadPool() {
    size_t threads;
    bool oneThread;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mStarted) return;
        mStarted = true;
        threads = mMaxThreads == 0 ? 1 : mMaxThreads - (mCallerJoins ? 1 : 0);
        oneThread = mMaxThreads <= 1;
    }
    for (size_t i = 0; i < threads; ++i) {
        std::thread([oneThread] { details::processTransport().serve(oneThread); }).detach();
    }
}

status_t ProcessState::setThreadPoolConfiguration(size_t maxThreads, bool callerJoinsThreadPool) {
    if (maxThreads == 0) return BAD_VALUE;
    std::lock_guard<std::mutex> lock(mLock);
    if (mStarted) return INVALID_OPERATION;
    mMaxThreads = maxThreads;
    mCallerJoins = callerJoinsThreadPool;
    return OK;
}

size_t ProcessState::getMaxThreads() {
    std::lock_guard<std::mutex> lock(mLock);
    return mMaxThreads == 0 ? 1 : mMaxThreads;
}

namespace details {

Transport& processTransport() {
    // Never destroyed: serving threads and connections of exiting threads use it until exit.
    struct Process {
        Transport transport{startThreadPoolForExport};
        Dispatcher dispatcher{transport};
    };
    static Process* process = [] {
        auto* made = new Process();
        made->transport.setSink(&made->dispatcher);
        return made;
    }();
    return process->transport;
}

// A process that exports an object needs someone to serve it: its pool, unless the caller
// promised to join (then calls wait until it does).
void startThreadPoolForExport() {
    sp<ProcessState> process = ProcessState::self();
    {
        std::lock_guard<std::mutex> lock(process->mLock);
        if (process->mCallerJoins) return;
    }
    process->startThreadPool();
}

}  // namespace details

}  // namespace android::hardware
