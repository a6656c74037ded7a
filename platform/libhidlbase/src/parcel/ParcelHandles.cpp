// SPDX-License-Identifier: Apache-2.0
#include <hwbinder/Parcel.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "Limits.h"
#include "MessageFormat.h"
#include "Parcel.h"

namespace android::hardware {

using namespace details;

namespace {

// Carries native handles: the item holds the integers and, for each descriptor, an index into the
// parcel's descriptor table, while the descriptors themselves stay in that table. Writing appends
// to both. Reading checks the counts and indexes, then rebuilds the handle in memory the parcel
// owns and remembers it by the item's offset. Embedded handles also fill in a pointer field of a
// buffer that was written or read earlier.
bool countsFit(int64_t numFds, int64_t numInts) {
    return numFds >= 0 && numInts >= 0 && static_cast<uint64_t>(numFds) <= kMaxHandleFds &&
           static_cast<uint64_t>(numInts) <= kMaxHandleInts;
}

// Copied byte by byte, so the index needs no particular alignment in the message.
uint32_t indexAt(const uint8_t* indexes, size_t i) {
    uint32_t index;
    memcpy(&index, indexes + i * sizeof(index), sizeof(index));
    return index;
}

// Pairwise for the few descriptors of a typical handle, without an allocation; sorted beyond,
// so that a handle with many stays O(n log n).
bool distinct(const uint8_t* indexes, size_t count) {
    // Eight indexes take at most 28 comparisons; from nine on the sorted copy is used.
    constexpr size_t kPairwise = 8;
    if (count > kPairwise) {
        std::vector<uint32_t> sorted(count);
        memcpy(sorted.data(), indexes, count * sizeof(uint32_t));
        std::sort(sorted.begin(), sorted.end());
        // Sorting brings equal indexes together, so comparing neighbours is enough.
        return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    }
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (indexAt(indexes, i) == indexAt(indexes, j)) return false;
        }
    }
    return true;
}

}  // namespace

status_t Parcel::writeHandleItem(const native_handle_t* handle, uint64_t parent,
                                 uint64_t parentOffset) {
    if (parent != kNoParent) {
        uint8_t* field;
        if (status_t err = writtenField(parent, parentOffset, &field); err != OK) return err;
        memset(field, 0, sizeof(uint64_t));
    }
    // Starts as a null item with no counts; flags and counts are set below once the handle has
    // passed its checks.
    HandleItem item{kItemNull, 0, 0, 0, parent, parentOffset};
    if (handle == nullptr) {
        appendItem(kItemHandle, &item, sizeof(item), nullptr, 0);
        return OK;
    }
    // version holds the size of the struct. The counts are checked before any size is computed
    // from them.
    if (handle->version != sizeof(native_handle_t) || !countsFit(handle->numFds, handle->numInts)) {
        return BAD_VALUE;
    }
    item.flags = 0;
    item.numFds = handle->numFds;
    item.numInts = handle->numInts;
    // With 2 descriptors and 3 integers the tail is 20 bytes: 12 of integers, then 8 of indexes.
    // In native_handle_t the order is the reverse, descriptors first.
    size_t tailSize = sizeof(uint32_t) * (handle->numInts + handle->numFds);
    // A null tail makes appendItem leave the room uncopied and return its address; the integers
    // and indexes are then written straight into it.
    uint8_t* tail = appendItem(kItemHandle, &item, sizeof(item), nullptr, tailSize);
    // An empty handle has an empty tail, which may be null: no memcpy then.
    if (handle->numInts > 0)
        memcpy(tail, handle->data + handle->numFds, handle->numInts * sizeof(int));
    uint8_t* indexes = tail + handle->numInts * sizeof(int);
    for (int i = 0; i < handle->numFds; ++i) {
        // The index counts the whole parcel's descriptors: if two are there already, this handle's
        // first gets 2. The descriptor is stored as it is, not duplicated, and writing does not
        // make the parcel its owner.
        uint32_t index = static_cast<uint32_t>(mFds.size());
        memcpy(indexes + i * sizeof(index), &index, sizeof(index));
        mFds.push_back(handle->data[i]);
    }
    return OK;
}

status_t Parcel::writeNativeHandleNoDup(const native_handle_t* handle) {
    return writeHandleItem(handle, kNoParent, 0);
}

status_t Parcel::writeEmbeddedNativeHandle(const native_handle_t* handle,
                                           size_t parent_buffer_handle, size_t parent_offset) {
    return writeHandleItem(handle, parent_buffer_handle, parent_offset);
}

// Relies on readHandleItem having checked the counts and the item's size, since it reads the tail
// by those counts alone.
status_t Parcel::buildHandle(const Item& item, const native_handle_t** out) const {
    // Reading the same item again gives the same handle, not a second one.
    if (const native_handle_t* const* built = mHandles.find(item.offset)) {
        *out = *built;
        return OK;
    }
    HandleItem head;
    memcpy(&head, item.payload, sizeof(head));
    const uint8_t* ints = item.payload + sizeof(head);
    const uint8_t* indexes = ints + head.numInts * sizeof(int);
    // Each descriptor must have arrived with this message and serve one handle only.
    for (int i = 0; i < head.numFds; ++i) {
        uint32_t index = indexAt(indexes, i);
        const size_t* user = mFdUsers.find(index);
        // This pass only checks; users are recorded below, once all indexes have passed.
        if (index >= mFds.size() || (user != nullptr && *user != item.offset)) return BAD_VALUE;
    }
    // An index repeated inside one handle, such as 5 and 5, passes the loop above because no user
    // is recorded yet, so it is caught here.
    if (!distinct(indexes, head.numFds)) return BAD_VALUE;
    // For 2 descriptors and 3 integers: 12 bytes of struct and 20 of data, 32 in all.
    size_t bytes = sizeof(native_handle_t) + sizeof(int) * (head.numFds + head.numInts);
    native_handle_t* handle =
            native_handle_init(static_cast<char*>(handleRoom(bytes)), head.numFds, head.numInts);
    for (int i = 0; i < head.numFds; ++i) {
        uint32_t index = indexAt(indexes, i);
        // The same descriptor number the parcel holds, without a dup: it is still the parcel's to
        // close.
        handle->data[i] = mFds[index];
        *mFdUsers.emplace(index, 0, [this] { return &extra().fdUsers; }).first = item.offset;
    }
    memcpy(handle->data + head.numFds, ints, head.numInts * sizeof(int));
    mHandles.emplace(item.offset, handle, [this] { return &extra().handles; });
    *out = handle;
    return OK;
}

status_t Parcel::readHandleItem(uint64_t parent, uint64_t parentOffset, bool nullable,
                                const native_handle_t** out) const {
    if (out == nullptr) return BAD_VALUE;
    Item item;
    if (status_t err = peekItem(kItemHandle, &item); err != OK) return err;
    HandleItem head;
    if (item.size < sizeof(head)) return BAD_VALUE;
    memcpy(&head, item.payload, sizeof(head));
    // The item must name the very parent and offset the caller is reading.
    if ((head.flags & ~kItemNull) != 0 || head.parent != parent ||
        head.parentOffset != parentOffset) {
        return BAD_VALUE;
    }
    const native_handle_t* handle = nullptr;
    if (head.flags == kItemNull) {
        if (item.size != sizeof(head)) return BAD_VALUE;
        if (!nullable) return UNEXPECTED_NULL;
    } else {
        // Computed in 64 bits from counts not yet checked; countsFit refuses negative or too large
        // ones before the sum is used.
        uint64_t expected = sizeof(head) + sizeof(uint32_t) * (static_cast<uint64_t>(head.numFds) +
                                                               static_cast<uint64_t>(head.numInts));
        if (!countsFit(head.numFds, head.numInts) || item.size != expected) return BAD_VALUE;
        if (status_t err = buildHandle(item, &handle); err != OK) return err;
    }
    if (parent != kNoParent) {
        uint8_t* field;
        // Claimed only after the handle is built. A null handle claims its field as well and
        // stores null there.
        if (status_t err = claimChild(parent, parentOffset, item.offset, &field); err != OK) {
            return err;
        }
        memcpy(field, &handle, sizeof(handle));
    }
    *out = handle;
    consume(item);
    return OK;
}

// The handle and its descriptors remain the parcel's: a caller that needs them for longer has to
// clone the handle, and must not close or delete this one.
status_t Parcel::readNativeHandleNoDup(const native_handle_t** handle) const {
    return readHandleItem(kNoParent, 0, false, handle);
}

status_t Parcel::readNullableNativeHandleNoDup(const native_handle_t** handle) const {
    return readHandleItem(kNoParent, 0, true, handle);
}

status_t Parcel::readEmbeddedNativeHandle(size_t parent_buffer_handle, size_t parent_offset,
                                          const native_handle_t** handle) const {
    return readHandleItem(parent_buffer_handle, parent_offset, false, handle);
}

status_t Parcel::readNullableEmbeddedNativeHandle(size_t parent_buffer_handle, size_t parent_offset,
                                                  const native_handle_t** handle) const {
    return readHandleItem(parent_buffer_handle, parent_offset, true, handle);
}

}  // namespace android::hardware
