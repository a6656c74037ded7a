// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Parcel.h>

#include "ThreadCalls.h"
#include "transport/connection/Connection.h"
#include "transport/connection/MessageSink.h"

namespace android::hardware::details {

// Handles each message that reaches one thread on a connection (as it serves, or as it waits
// there for its reply): serves transactions on the transport's objects and keeps the counts
// peers tell it. A peer's protocol error marks the connection broken.
class Dispatcher : public MessageSink {
public:
    explicit Dispatcher(ThreadCalls& thread) : mThread(thread) {}

    void deliver(Connection* connection, Envelope&& message, Parcel& body) override;

private:
    void serveTransaction(Connection* connection, Envelope&& message, Parcel& request);
    void sendReply(Connection* connection, status_t status, const Parcel* reply);
    void handleCount(Connection* connection, const Envelope& message);

    ThreadCalls& mThread;
};

}  // namespace android::hardware::details
