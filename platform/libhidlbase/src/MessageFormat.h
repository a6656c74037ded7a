// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Limits.h"

// The one description of what crosses between two processes, from the outside in. Both the
// transport (chunks, bodies) and the parcel (items) read and write these records, host order.
namespace android::hardware::details {

// 1. Chunks. A message crosses a SOCK_SEQPACKET socket as one or more chunks of at most
// kChunkBytes payload and kChunkFds descriptors (SCM_RIGHTS). Each chunk starts with a
// ChunkHeader that repeats the totals of the whole message, so a receiver can bound its memory
// from the first chunk and reject a chunk that disagrees with the ones before it.
struct ChunkHeader {
    uint32_t magic;
    uint32_t fdCount;     // descriptors attached to this chunk
    uint32_t totalBytes;  // bytes of the whole message
    uint32_t totalFds;    // descriptors of the whole message
};
constexpr uint32_t kChunkMagic = 0x5a52564d;  // "ZRVM"

// 2. The message body: [parcel data][binder table][trailer]. The trailer is fixed-size and at the
// end, so a received body becomes the parcel's data by trimming it, without a copy.
enum class Kind : uint32_t {
    kHello = 1,    // data: the sender's endpoint name (empty while it exports nothing)
    kTransaction,  // objectId, code, flags, parcel
    kReply,        // status, parcel (for a transaction or an acquire)
    kAcquire,      // objectId, code: the recipient's pid; count one more in flight, then reply
    kTake,         // objectId: a reader took over an in-flight reference
    kDrop,         // objectId: a reader gave an in-flight reference back
    kRelease,      // objectId: a reader let go of a reference it held
};

struct Trailer {
    uint32_t magic;
    uint32_t kind;
    uint32_t dataSize;
    uint32_t binderCount;
    uint64_t objectId;
    uint32_t code;
    uint32_t flags;
    int32_t status;
    uint32_t reserved;
};
constexpr uint32_t kTrailerMagic = 0x5a525654;  // "ZRVT"

// An entry of the binder table: the object's id at the endpoint that hosts it.
struct WireBinder {
    uint64_t id;
    char endpoint[kMaxEndpointName + 1];  // NUL-padded
};

// 3. Parcel data: a sequence of items, each 8-byte aligned:
//
//   u32 kind, u32 size, then `size` payload bytes, then zero padding to a multiple of 8.
//
//   scalars (int8/16/32/64 signed or not, float, double, bool): the value in host order
//   token:  the interface descriptor and its NUL
//   buffer: BufferItem {handle, flags (null), parent handle or ~0, offset in parent, length},
//           then `length` bytes; a child's pointer field in its parent travels as zero
//   handle: HandleItem {flags (null), numFds, numInts, 0, parent handle or ~0, offset},
//           then numInts ints, then numFds u32 indexes into the message's descriptors
//   binder: BinderItem {flags (null), index into the message's binder table}
enum ItemKind : uint32_t {
    kItemInt8 = 1,
    kItemInt16,
    kItemInt32,
    kItemInt64,
    kItemFloat,
    kItemDouble,
    kItemBool,
    kItemToken,
    kItemBuffer,
    kItemHandle,
    kItemBinder,
};

struct ItemHeader {
    uint32_t kind;
    uint32_t size;  // payload bytes, not counting the padding to 8
};

constexpr uint64_t kNoParent = UINT64_MAX;
constexpr uint32_t kItemNull = 1;

struct BufferItem {
    uint32_t handle;
    uint32_t flags;
    uint64_t parent;
    uint64_t parentOffset;
    uint64_t length;
};

struct HandleItem {
    uint32_t flags;
    int32_t numFds;
    int32_t numInts;
    uint32_t reserved;
    uint64_t parent;
    uint64_t parentOffset;
};

struct BinderItem {
    uint32_t flags;
    uint32_t index;
};

constexpr size_t align8(size_t n) {
    return (n + 7) & ~static_cast<size_t>(7);
}

static_assert(sizeof(ItemHeader) == 8 && sizeof(BufferItem) == 32 && sizeof(HandleItem) == 32,
              "item layouts keep payloads 8-byte aligned");
static_assert(sizeof(void*) == 8, "records keep 8-byte pointers");

}  // namespace android::hardware::details
