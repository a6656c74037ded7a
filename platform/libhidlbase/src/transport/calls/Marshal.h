// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Parcel.h>

#include <vector>

#include "transport/connection/Connection.h"
#include "transport/context/Transport.h"
#include "transport/framing/Wire.h"

namespace android::hardware::details {

// Gives a parcel that a message was received into the message's binder table, resolved as it
// is read. BAD_VALUE when it names one of our own objects that was not on its way to us.
status_t unflattenBinders(Transport& transport, Envelope&& message, Parcel* parcel);
// The same, with nothing to do for a message without binders (most are) but to look.
inline status_t unflatten(Transport& transport, Envelope&& message, Parcel* parcel) {
    return message.binders.empty() ? OK : unflattenBinders(transport, std::move(message), parcel);
}

// Tells the peer of a connection we initiated our endpoint name, once we have one.
status_t announce(Server& server, Connection* connection);

}  // namespace android::hardware::details
