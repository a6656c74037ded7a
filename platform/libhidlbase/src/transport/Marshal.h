// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Parcel.h>

#include <vector>

#include "Connection.h"
#include "Wire.h"

namespace android::hardware::details {

// The binder table of an outgoing parcel to the process recipient. Each entry counts as a
// reference in flight to it from here on: our own objects are counted locally, forwarded
// proxies by their owners.
status_t flattenBinders(const Parcel& parcel, pid_t recipient, std::vector<BinderRef>* out);

// Fills the parcel with what arrived (data, descriptors) and resolves its binder table.
// BAD_VALUE when it names one of our own objects that was not on its way to us.
status_t unflatten(Envelope&& message, Parcel* parcel);

// Sends the head with a parcel (or none) whose binder table has been flattened already.
status_t sendFlattened(Connection* connection, const Envelope& head, const Parcel* parcel,
                       const std::vector<BinderRef>& binders, int stallMs);
// Flattens and sends.
status_t sendParcel(Connection* connection, const Envelope& head, const Parcel* parcel,
                    int stallMs);

}  // namespace android::hardware::details
