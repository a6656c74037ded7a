// SPDX-License-Identifier: Apache-2.0
#include <hidl/HidlInternal.h>

#include <unistd.h>

namespace android::hardware::details {

// A host build is a development build: debug records may carry object addresses.
bool debuggable() {
    return true;
}

pid_t getPidIfSharable() {
    return getpid();
}

}  // namespace android::hardware::details
