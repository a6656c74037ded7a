// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "transport/context/Transport.h"

namespace android::hardware::details {

// The process's one transport, for the public entry points (process and thread state, the
// proxies' glue, the context object). Everything below is handed it.
Transport& processTransport();

}  // namespace android::hardware::details
