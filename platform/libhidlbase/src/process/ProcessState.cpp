// SPDX-License-Identifier: Apache-2.0
#include <hwbinder/ProcessState.h>

#include <hwbinder/BpHwBinder.h>
#include <hwbinder/RuntimeDirectory.h>
#include <stdlib.h>

#include <memory>
#include <thread>

#include "ProcessTransport.h"
#include "transport/calls/Calls.h"
#include "transport/framing/EndpointName.h"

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
        std::thread([oneThread] { details::processThread()->serve(oneThread); }).detach();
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

sp<IBinder> ProcessState::getContextObject(const sp<IBinder>& /*caller*/) {
    details::Transport& transport = details::processTransport();
    if (transport.server().endpointName() == details::kManagerEndpoint) {
        return transport.exports().lookup(0);
    }
    sp<IBinder> manager = transport.proxies().obtain(details::kManagerEndpoint, 0, false);
    return static_cast<BpHwBinder*>(manager.get())->isDead() ? nullptr : manager;
}

status_t ProcessState::becomeContextManager(const sp<BHwBinder>& object) {
    if (object == nullptr) return BAD_VALUE;
    return details::processTransport().server().becomeManager(object);
}

namespace details {

namespace {

// The proxies of the process's transport call on the calling thread's part in it.
class ProcessCalls : public ProxyCalls {
public:
    status_t transact(const std::string& endpoint, uint64_t id, uint32_t code, const Parcel& data,
                      Parcel* reply, uint32_t flags) override {
        return transactRemote(processThread()->calls(), endpoint, id, code, data, reply, flags);
    }
};

}  // namespace

Transport& processTransport() {
    // Never destroyed: serving threads and connections of exiting threads use it until exit.
    struct Process {
        ProcessCalls calls;
        Transport transport{getRuntimeDirectory, calls, startThreadPoolForExport};
    };
    static Process* process = [] {
        auto* made = new Process();
        // The socket file goes when the process exits normally.
        atexit([] { processTransport().server().removeSocketFile(); });
        return made;
    }();
    return process->transport;
}

TransportThread* processThread(bool ifMade) {
    // Each thread's own, gone with the thread (its connections with it).
    thread_local std::unique_ptr<TransportThread> thread;
    if (thread == nullptr && !ifMade)
        thread = std::make_unique<TransportThread>(processTransport());
    return thread.get();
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
