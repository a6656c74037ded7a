// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Binder.h>

// For libhidlbase and the hwservicemanager program: the service manager's object.
namespace android::hardware::details {

// A proxy of the manager's object 0; null at once when no manager listens. In the manager's
// own process, the local object.
sp<IBinder> getContextObject();

// Serves object as object 0 on the manager's well-known endpoint. Call before anything in the
// process exports an object. ALREADY_EXISTS while another manager runs.
status_t becomeContextManager(const sp<BHwBinder>& object);

}  // namespace android::hardware::details
