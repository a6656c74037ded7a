// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace android::hardware::details {

// What setting up a process's RPC pool does besides sizing it: a process that serves takes the
// room the system lets it have, and in builds with a leak checker, SIGTERM lets it run.
void prepareServingProcess();

}  // namespace android::hardware::details
