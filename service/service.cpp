// SPDX-License-Identifier: Apache-2.0
#include <signal.h>
#include <stdio.h>

#include <android/hardware/zorva/1.0/IZorva.h>
#include <android/hardware/zorva/1.0/implementation/Zorva.h>
#include <hidl/HidlTransportSupport.h>

using ::android::sp;
using ::android::hardware::configureRpcThreadpool;
using ::android::hardware::joinRpcThreadpool;
using ::android::hardware::zorva::V1_0::IZorva;
using ::android::hardware::zorva::V1_0::implementation::Zorva;

// The service takes no arguments; it serves until it is killed.
int main(int /* argc */, char** /* argv */) {
    // A reader of standard output that goes away must not end the service and every stored
    // handle with it: writes to a pipe without a reader fail with EPIPE instead, and the calls
    // go on being answered.
    signal(SIGPIPE, SIG_IGN);

    // Only a kill ends this process, so nothing may wait in a stdio buffer: the banner goes out at
    // once, and the registry writes each call's lines out before the call answers.
    puts("=== zorva ===start service");
    fflush(stdout);

    // One thread, the main one once it joins: the registry takes no lock.
    configureRpcThreadpool(1, true /* callerWillJoin */);

    sp<IZorva> service = new Zorva();
    if (service->registerAsService("default") == 0) {
        joinRpcThreadpool();
    }
    service = nullptr;
    return 1;
}
