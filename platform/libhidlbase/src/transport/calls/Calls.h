// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Parcel.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "transport/connection/Connection.h"
#include "transport/context/Transport.h"
#include "transport/framing/Wire.h"

namespace android::hardware::details {

// Sends a transaction to object id of the endpoint and, unless oneway, waits for the reply
// (handing any transaction the callee sends back meanwhile to the transport's sink).
// DEAD_OBJECT when the endpoint is gone or hangs up.
status_t transactRemote(Transport& transport, const std::string& endpoint, uint64_t id,
                        uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags);

// Closes the connections the calling thread opened for its outgoing calls; the next call opens a
// fresh one. For threads that call many short-lived peers rarely, such as the manager's.
void closeThreadConnections(Transport& transport);

// Asks the endpoint to count one more reference to its object id in flight to the process
// recipient (we are forwarding a proxy there), and waits until it has.
status_t acquireRemote(Transport& transport, const std::string& endpoint, uint64_t id,
                       pid_t recipient);

// The binder table of an outgoing parcel to the process recipient. Each entry counts as a
// reference in flight to it from here on: our own objects are counted locally, forwarded
// proxies by their owners.
status_t flattenBinders(Transport& transport, const Parcel& parcel, pid_t recipient,
                        std::vector<BinderRef>* out);
// Flattens and sends.
status_t sendParcel(Transport& transport, Connection* connection, const Envelope& head,
                    const Parcel* parcel, int stallMs);

}  // namespace android::hardware::details
