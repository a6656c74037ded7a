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

// What a message says besides its parcel's bytes and descriptors (or a hello's name), which
// travel in a parcel of their own.
struct Envelope {
    Kind kind = Kind::kHello;
    uint64_t objectId = 0;
    uint32_t code = 0;
    uint32_t flags = 0;
    int32_t status = 0;
    std::vector<BinderRef> binders;
};

// What follows size bytes of parcel data in a message body, so that the data goes out from
// where it lies: the binder table (BAD_VALUE when a binder's endpoint name does not fit), then
// the trailer.
status_t encodeBinderTable(const std::vector<BinderRef>& binders, std::vector<uint8_t>* table);
inline Trailer trailerOf(const Envelope& head, size_t size, size_t binderCount) {
    return Trailer{kTrailerMagic,
                   static_cast<uint32_t>(head.kind),
                   static_cast<uint32_t>(size),
                   static_cast<uint32_t>(binderCount),
                   head.objectId,
                   head.code,
                   head.flags,
                   head.status,
                   0};
}
// Both, one after the other, for a body made by hand.
status_t encodeTail(const Envelope& head, size_t size, const std::vector<BinderRef>& binders,
                    std::vector<uint8_t>* tail);

// Appends the count entries of a received binder table to binders; BAD_VALUE for an endpoint
// name that is not NUL-terminated within its field or not a valid name.
status_t decodeBinderTable(const uint8_t* table, size_t count, std::vector<BinderRef>* binders);
// Splits a received message body: the trailer and binder table into out, and body trimmed to
// the parcel's bytes; BAD_VALUE for any malformed body.
status_t decodeBody(ParcelBytes* body, Envelope* out);

}  // namespace android::hardware::details
