// SPDX-License-Identifier: Apache-2.0
#include "ContextObject.h"

#include "ProcessTransport.h"
#include "transport/framing/EndpointName.h"

namespace android::hardware::details {

sp<IBinder> getContextObject() {
    Transport& transport = processTransport();
    if (transport.server().endpointName() == kManagerEndpoint) {
        return transport.exports().lookup(0);
    }
    // A proxy comes back even when nothing listens on the endpoint, so its dead state is turned
    // into null here and callers have one test to make.
    sp<IBinder> manager = transport.proxies().obtain(kManagerEndpoint, 0, false);
    return static_cast<BpHwBinder*>(manager.get())->isDead() ? nullptr : manager;
}

// A null object is refused before the process's transport is touched.
status_t becomeContextManager(const sp<BHwBinder>& object) {
    if (object == nullptr) return BAD_VALUE;
    return processTransport().server().becomeManager(object);
}

}  // namespace android::hardware::details
