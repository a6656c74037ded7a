// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "transport/connection/Connection.h"
#include "transport/connection/MessageSink.h"
#include "transport/context/Transport.h"

namespace android::hardware::details {

// Handles each message that arrived on a connection (from a serving thread, or a calling
// thread that waits there for its reply): serves transactions on the transport's objects and
// keeps the counts peers tell it. A peer's protocol error marks the connection broken.
class Dispatcher : public MessageSink {
public:
    explicit Dispatcher(Transport& transport) : mTransport(transport) {}

    void deliver(Connection* connection, Envelope&& message) override;

private:
    void serveTransaction(Connection* connection, Envelope&& message);
    void sendReply(Connection* connection, status_t status, const Parcel* reply);
    void handleCount(Connection* connection, const Envelope& message);

    Transport& mTransport;
};

}  // namespace android::hardware::details
