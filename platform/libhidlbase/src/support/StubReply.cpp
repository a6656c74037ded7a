// SPDX-License-Identifier: Apache-2.0
#include "support/StubReply.h"

#include <hidl/HidlBinderSupport.h>

namespace android::hardware::details {

// Writes only the Status; a value, if there is one, is appended by the caller.
status_t writeStatusReply(const return_status& ret, Parcel* reply) {
    return writeToParcel(ret.getStatus(), reply);
}

}  // namespace android::hardware::details
