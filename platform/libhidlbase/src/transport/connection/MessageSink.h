// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Parcel.h>

#include "Connection.h"

namespace android::hardware::details {

// What is done with a message that arrived on a connection after its hello (its bytes and
// descriptors in body): the server's threads and a caller waiting for its reply hand it here.
// Dispatch implements it; the layers below only know this, so they never reach up into it.
class MessageSink {
public:
    virtual void deliver(Connection* connection, Envelope&& message, Parcel& body) = 0;

protected:
    ~MessageSink() = default;
};

}  // namespace android::hardware::details
