// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "transport/calls/TransportThread.h"
#include "transport/context/Transport.h"

// The process's one transport and each thread's part in it, for the public entry points (the
// process and thread state). Everything below is handed them. Defined with ProcessState.
namespace android::hardware::details {

Transport& processTransport();

// The calling thread's part in the process's transport, made on first use; with ifMade, null
// when the thread has none yet.
TransportThread* processThread(bool ifMade = false);

}  // namespace android::hardware::details
