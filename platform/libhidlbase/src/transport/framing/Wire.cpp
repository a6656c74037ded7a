// SPDX-License-Identifier: Apache-2.0
#include "Wire.h"

#include <string.h>

#include "EndpointName.h"
#include "Limits.h"

namespace android::hardware::details {

namespace {

// Builds and takes apart what surrounds a parcel's data in a message body: the data comes first,
// then one WireBinder per reference, then the Trailer. encodeTail joins table and trailer, and
// decodeBody works from the end, because only the trailer's sizes tell where the data stops and
// the table begins.
bool knownKind(uint32_t kind) {
    return kind >= static_cast<uint32_t>(Kind::kHello) &&
           kind <= static_cast<uint32_t>(Kind::kRelease);
}

}  // namespace

status_t encodeBinderTable(const std::vector<BinderRef>& binders, std::vector<uint8_t>* table) {
    table->resize(binders.size() * sizeof(WireBinder));
    uint8_t* out = table->data();
    for (const BinderRef& ref : binders) {
        // Zeroed so that the bytes after the name are NUL, which decodeBinderTable needs to find
        // its end.
        WireBinder wire{};
        if (!validEndpointName(ref.endpoint)) return BAD_VALUE;
        wire.id = ref.id;
        memcpy(wire.endpoint, ref.endpoint.data(), ref.endpoint.size());
        memcpy(out, &wire, sizeof(wire));
        out += sizeof(wire);
    }
    return OK;
}

status_t encodeTail(const Envelope& head, size_t size, const std::vector<BinderRef>& binders,
                    std::vector<uint8_t>* tail) {
    // This sets tail to exactly the table's size, so the trailer has to be appended afterwards.
    if (status_t err = encodeBinderTable(binders, tail); err != OK) return err;
    const Trailer trailer = trailerOf(head, size, binders.size());
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&trailer);
    tail->insert(tail->end(), raw, raw + sizeof(trailer));
    return OK;
}

status_t decodeBinderTable(const uint8_t* table, size_t count, std::vector<BinderRef>* binders) {
    for (size_t i = 0; i < count; ++i) {
        WireBinder wire;
        memcpy(&wire, table + i * sizeof(wire), sizeof(wire));
        size_t length = strnlen(wire.endpoint, sizeof(wire.endpoint));
        BinderRef ref{std::string(wire.endpoint, length), wire.id};
        // strnlen answers the field's full size when it finds no NUL, so that length means an
        // unterminated name.
        if (length == sizeof(wire.endpoint) || !validEndpointName(ref.endpoint)) {
            return BAD_VALUE;
        }
        binders->push_back(std::move(ref));
    }
    return OK;
}

status_t decodeBody(ParcelBytes* body, Envelope* out) {
    Trailer trailer;
    if (body->size() < sizeof(trailer)) return BAD_VALUE;
    memcpy(&trailer, body->data() + body->size() - sizeof(trailer), sizeof(trailer));
    // Summed in 64 bits so that a huge binderCount cannot wrap; equality with the body's size then
    // proves that the table lies inside it. With 100 data bytes and 2 binders, the table starts at
    // offset 100 and the trailer at 100 + 2 * sizeof(WireBinder).
    uint64_t expected = uint64_t{trailer.dataSize} +
                        uint64_t{trailer.binderCount} * sizeof(WireBinder) + sizeof(trailer);
    if (trailer.magic != kTrailerMagic || !knownKind(trailer.kind) || expected != body->size()) {
        return BAD_VALUE;
    }
    // decodeBinderTable appends, so entries of an earlier message must go first.
    out->binders.clear();
    if (trailer.binderCount != 0) {
        status_t err = decodeBinderTable(body->data() + trailer.dataSize, trailer.binderCount,
                                         &out->binders);
        if (err != OK) return err;
    }
    out->kind = static_cast<Kind>(trailer.kind);
    out->objectId = trailer.objectId;
    out->code = trailer.code;
    out->flags = trailer.flags;
    out->status = trailer.status;
    body->resize(trailer.dataSize);
    return OK;
}

}  // namespace android::hardware::details
