// SPDX-License-Identifier: Apache-2.0
#include <hidl/HidlTransportSupport.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/ProcessState.h>

#include "support/RpcSetup.h"

namespace android::hardware {

// Sizes the process's pool of serving threads and lets the calling thread join it; the size must
// be set before the pool starts, as ProcessState refuses it afterwards.
void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin) {
    details::prepareServingProcess();
    ProcessState::self()->setThreadPoolConfiguration(maxThreads, callerWillJoin);
}

void joinRpcThreadpool() {
    IPCThreadState::self()->joinThreadPool();
}

}  // namespace android::hardware
