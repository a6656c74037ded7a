// SPDX-License-Identifier: Apache-2.0
#include "ContextObject.h"

#include "Proxies.h"
#include "Server.h"

namespace android::hardware::details {

sp<IBinder> getContextObject() {
    return ProxyTable::instance().contextObject();
}

status_t becomeContextManager(const sp<BHwBinder>& object) {
    if (object == nullptr) return BAD_VALUE;
    return Server::instance().becomeManager(object);
}

}  // namespace android::hardware::details
