#pragma once

#include <stddef.h>

namespace android::hardware {

// Serve with maxThreads threads in all, counting the caller if it will join.
void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin);
// Serves on the calling thread for good.
void joinRpcThreadpool();

}  // namespace android::hardware
