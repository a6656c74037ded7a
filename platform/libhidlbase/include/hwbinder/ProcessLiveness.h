// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

// Host only: whether a peer process still runs, for what is kept on its behalf (references on
// their way to it, its idle connections, its socket file) and may go once it does not.
namespace android::hardware {

// Gone, or a zombie that nobody reaped yet: either way it serves and reads no more. A pid that
// is in use again counts as running.
bool processGone(pid_t pid);

}  // namespace android::hardware
