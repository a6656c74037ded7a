#pragma once

#include <hwbinder/Parcel.h>

#include <vector>

#include "Connection.h"
#include "Wire.h"

namespace android::hardware::details {

// The binder table of an outgoing parcel. Each entry counts as a reference in flight from
// here on: our own objects are counted locally, forwarded proxies by their owners.
status_t flattenBinders(const Parcel& parcel, std::vector<BinderRef>* out);

// Fills the parcel with what arrived (data, descriptors) and resolves its binder table.
void unflatten(Envelope&& message, Parcel* parcel);

// Sends the head with a parcel (or none) whose binder table has been flattened already.
status_t sendFlattened(Connection* connection, const Envelope& head, const Parcel* parcel,
                       const std::vector<BinderRef>& binders, int stallMs);
// Flattens and sends.
status_t sendParcel(Connection* connection, const Envelope& head, const Parcel* parcel,
                    int stallMs);

}  // namespace android::hardware::details
