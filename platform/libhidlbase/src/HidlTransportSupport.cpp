/*
 * Sets up and joins the process's pool of serving threads; configuration must come first, since a
 * started pool refuses it.
 */
#include <hidl/HidlTransportSupport.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/ProcessState.h>

namespace android::hardware {

void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin) {
    ProcessState::self()->setThreadPoolConfiguration(maxThreads, callerWillJoin);
}

void joinRpcThreadpool() {
    IPCThreadState::self()->joinThreadPool();
}

}  // namespace android::hardware
