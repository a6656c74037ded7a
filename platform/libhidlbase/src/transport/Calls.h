// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Parcel.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>

namespace android::hardware::details {

// Sends a transaction to object id of the endpoint and, unless oneway, waits for the reply
// (serving any transaction the callee sends back meanwhile). DEAD_OBJECT when the endpoint is
// gone or hangs up.
status_t transactRemote(const std::string& endpoint, uint64_t id, uint32_t code, const Parcel& data,
                        Parcel* reply, uint32_t flags);

// Closes the connections the calling thread opened for its outgoing calls; the next call opens a
// fresh one. For threads that call many short-lived peers rarely, such as the manager's.
void closeThreadConnections();

// Asks the endpoint to count one more reference to its object id in flight to the process
// recipient (we are forwarding a proxy there), and waits until it has.
status_t acquireRemote(const std::string& endpoint, uint64_t id, pid_t recipient);

}  // namespace android::hardware::details
