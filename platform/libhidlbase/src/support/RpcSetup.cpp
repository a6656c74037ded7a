// SPDX-License-Identifier: Apache-2.0
#include "support/RpcSetup.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include <log/log.h>

#if defined(ZORVA_LEAK_CHECK_ON_SIGTERM)
#include <sanitizer/lsan_interface.h>
#endif

namespace android::hardware::details {

namespace {

// Service managers on Linux start their services with the soft descriptor limit at the hard
// one; a server keeps descriptors for its clients (stored handles, connections), and its own
// bounds are reckoned against this limit.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        ALOGW("cannot raise the descriptor limit to %llu",
              static_cast<unsigned long long>(limit.rlim_max));
    }
}

#if defined(ZORVA_LEAK_CHECK_ON_SIGTERM)
int gTermPipe[2] = {-1, -1};

void onTerm(int) {
    const char byte = 0;
    (void)!write(gTermPipe[1], &byte, 1);
}

// A server ends only by a signal, so the leak checker, which runs at exit, never sees it. In the
// sanitized builds SIGTERM has a thread run the check on the server as it stands and end it:
// status 0 when nothing leaked, the checker's own status otherwise. The handler only wakes that
// thread; it changes no signal mask, which the server's children would inherit.
void leakCheckOnSigterm() {
    if (pipe2(gTermPipe, O_CLOEXEC) != 0) return;
    std::thread([] {
        char byte;
        while (read(gTermPipe[0], &byte, 1) != 1) {
        }
        fflush(nullptr);
        __lsan_do_leak_check();
        _exit(0);
    }).detach();
    struct sigaction action = {};
    action.sa_handler = onTerm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}
#endif

}  // namespace

void prepareServingProcess() {
    raiseDescriptorLimit();
#if defined(ZORVA_LEAK_CHECK_ON_SIGTERM)
    static const bool armed = (leakCheckOnSigterm(), true);
    (void)armed;
#endif
}

}  // namespace android::hardware::details
