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

// One byte, with fd (when it is not -1) as a descriptor passed along: how the helpers hand over
// a connection. Only system calls, so that a child forked from threads may use it; false when
// the send failed.
bool sendWithFd(int socket, char byte, int fd);
// Receives what sendWithFd sent, flags as recvmsg's: the count of bytes received (0 at a hang-up,
// -1 on an error, errno set), the byte in *byte and the descriptor, if one came, in *fd.
ssize_t receiveWithFd(int socket, char* byte, android::hardware::details::UniqueFd* fd, int flags);

// Waits up to ms for a helper's answer on control; aborts, saying where the helper is, when
// none comes.
void awaitAnswer(pid_t pid, int control, int ms);

// Says on stderr where each thread of a helper process that does not answer is: the system call
// it waits in, or, for one busy outside the kernel, a sanitizer's report of a fault sent to it.
void describeProcess(pid_t pid);

}  // namespace zorva_fuzz
