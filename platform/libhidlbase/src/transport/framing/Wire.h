// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>
#include <utils/Errors.h>

#include <string>
#include <vector>

#include "Framing.h"

// Message bodies (MessageFormat.h) split into their parts, and put together.
namespace android::hardware::details {

// A binder object in a message: the endpoint that hosts it and its id there.
struct BinderRef {
    std::string endpoint;
    uint64_t id = 0;
};

struct Envelope {
    Kind kind = Kind::kHello;
    uint64_t objectId = 0;
    uint32_t code = 0;
    uint32_t flags = 0;
    int32_t status = 0;
    std::vector<uint8_t> data;  // the parcel bytes (or the hello's name)
    std::vector<BinderRef> binders;
    PeerFds fds;
};

// Builds what follows size bytes of parcel data in a message body (the binder table and the
// trailer), so that the data goes out from where it lies; BAD_VALUE when a binder's endpoint
// name does not fit.
status_t encodeTail(const Envelope& head, size_t size, const std::vector<BinderRef>& binders,
                    std::vector<uint8_t>* tail);

// Splits a received message; BAD_VALUE for any malformed body.
status_t decodeBody(Message&& message, Envelope* out);

}  // namespace android::hardware::details
