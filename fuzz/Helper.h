// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include "UniqueFd.h"

// What the fuzzers' helper processes (OtherProcess.h, PeerProcess.h) have in common: each is
// forked before any thread, serves commands on a control socket and ends with the fuzzer.
namespace zorva_fuzz {

// Forks a helper that runs serve on its end of a new control socket (serve never returns);
// answers the helper's pid, with the fuzzer's end of the socket in control.
pid_t startHelper(void (*serve)(int control, void* context), void* context,
                  android::hardware::details::UniqueFd* control);

// Waits up to ms for a helper's answer on control; aborts, saying where the helper is, when
// none comes.
void awaitAnswer(pid_t pid, int control, int ms);

// Says on stderr where each thread of a helper process that does not answer is: the system call
// it waits in, or, for one busy outside the kernel, a sanitizer's report of a fault sent to it.
void describeProcess(pid_t pid);

}  // namespace zorva_fuzz
