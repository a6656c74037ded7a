#pragma once

#include <stdint.h>
#include <utils/Errors.h>

#include <string>
#include <vector>

#include "Framing.h"

// A message body is [parcel data][binder table][trailer]; the trailer is fixed-size and at the
// end, so a received body becomes the parcel's data by trimming it, without a copy.
namespace android::hardware::details {

enum class Kind : uint32_t {
    kHello = 1,    // data: the sender's endpoint name (empty while it exports nothing)
    kTransaction,  // objectId, code, flags, parcel
    kReply,        // status, parcel (for a transaction or an acquire)
    kAcquire,      // objectId, code: the recipient's pid; count one more in flight, then reply
    kTake,         // objectId: a reader took over an in-flight reference
    kDrop,         // objectId: a reader gave an in-flight reference back
    kRelease,      // objectId: a reader let go of a reference it held
};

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
    std::vector<UniqueFd> fds;
};

// Builds what follows size bytes of parcel data in a message body (the binder table and the
// trailer), so that the data goes out from where it lies; BAD_VALUE when a binder's endpoint
// name does not fit.
status_t encodeTail(const Envelope& head, size_t size, const std::vector<BinderRef>& binders,
                    std::vector<uint8_t>* tail);

// Splits a received message; BAD_VALUE for any malformed body.
status_t decodeBody(Message&& message, Envelope* out);

}  // namespace android::hardware::details
