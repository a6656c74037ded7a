// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Connection.h"

namespace android::hardware::details {

// Handles one message that arrived on a connection (from a serving thread, or a calling
// thread that waits there for its reply). A peer's protocol error marks the connection broken.
void handleIncoming(Connection* connection, Envelope&& message);

// The first message of an accepted connection: checks the endpoint it names belongs to the
// peer (SO_PEERCRED).
bool acceptHello(Connection* connection, const Envelope& hello);

}  // namespace android::hardware::details
