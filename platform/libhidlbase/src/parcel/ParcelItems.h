#pragma once

#include <stddef.h>
#include <stdint.h>

// The byte format of a parcel's data, shared by its readers and writers (see Parcel.cpp).
namespace android::hardware::details {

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
// What a parcel reserves at its first item: room for a typical call's request or reply.
constexpr size_t kInitialCapacity = 256;
// The buffers a parcel makes room for at its first.
constexpr size_t kInitialBuffers = 4;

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
