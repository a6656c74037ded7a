// SPDX-License-Identifier: Apache-2.0
#include <hwbinder/Parcel.h>
#include <stdint.h>
#include <string.h>

#include "MessageFormat.h"
#include "Parcel.h"

namespace android::hardware {

using namespace details;

// Writes and reads buffers that may point at one another. Each buffer becomes an item that carries
// its handle, its parent's handle, the offset of the pointer field inside the parent, and the
// bytes. The writer numbers buffers in order and clears the parent's field; the reader checks the
// item against what the caller expects and stores the address of its own copy in that field. A
// parent therefore has to be written, and read, before its children.
status_t Parcel::writtenField(uint64_t parent, uint64_t parentOffset, uint8_t** field) {
    if (parent >= mWrittenBuffers.size()) return BAD_VALUE;
    const BufferPlace& place = mWrittenBuffers[parent];
    if (!fieldFits(place.length, parentOffset)) return BAD_VALUE;
    *field = mData.data() + place.dataOffset + parentOffset;
    return OK;
}

status_t Parcel::writeBufferItem(const void* buffer, size_t length, size_t* handle, uint64_t parent,
                                 uint64_t parentOffset) {
    // A null buffer is accepted with length 0 only and travels as a null item. A non-null pointer
    // with length 0 stays an empty buffer, which is not null for the reader.
    if (handle == nullptr || length > INT32_MAX || (buffer == nullptr && length != 0)) {
        return BAD_VALUE;
    }
    // Done before appendItem extends mData, since field points into those bytes.
    if (parent != kNoParent) {
        uint8_t* field;
        if (status_t err = writtenField(parent, parentOffset, &field); err != OK) return err;
        // The reader points this field at its own copy; our address means nothing there.
        memset(field, 0, sizeof(uint64_t));
    }
    // The handle is the number of buffers written so far: 0 for the first, 1 for the next.
    // writtenField relies on this when it uses a handle as an index.
    BufferItem item{static_cast<uint32_t>(mWrittenBuffers.size()),
                    buffer == nullptr ? kItemNull : 0, parent, parentOffset, length};
    size_t offset = mData.size();
    appendItem(kItemBuffer, &item, sizeof(item), buffer, length);
    // Places are kept as offsets, which stay right wherever mData's bytes lie after it grows.
    mWrittenBuffers.push_back({offset, offset + sizeof(ItemHeader) + sizeof(item), length});
    *handle = item.handle;
    return OK;
}

status_t Parcel::writeBuffer(const void* buffer, size_t length, size_t* handle) {
    return writeBufferItem(buffer, length, handle, kNoParent, 0);
}

status_t Parcel::writeEmbeddedBuffer(const void* buffer, size_t length, size_t* handle,
                                     size_t parent_buffer_handle, size_t parent_offset) {
    return writeBufferItem(buffer, length, handle, parent_buffer_handle, parent_offset);
}

// Inline into each of the four reads below, which fix parent and nullable: a read of a top-level
// buffer then skips the child's steps without a test.
inline __attribute__((always_inline)) status_t Parcel::readBufferItem(size_t size, size_t* handle,
                                                                      uint64_t parent,
                                                                      uint64_t parentOffset,
                                                                      bool nullable,
                                                                      const void** out) const {
    if (handle == nullptr || out == nullptr || size > INT32_MAX) return BAD_VALUE;
    Item item;
    if (status_t err = peekItem(kItemBuffer, &item); err != OK) return err;
    BufferItem buffer;
    if (item.size < sizeof(buffer)) return BAD_VALUE;
    memcpy(&buffer, item.payload, sizeof(buffer));
    bool isNull = buffer.flags == kItemNull;
    // The length is checked twice: against the bytes the item really carries and against the size
    // the caller asked for. A 5-byte buffer has item.size of sizeof(buffer) + 5, as padding is not
    // counted, so a caller that asks for 8 gets BAD_VALUE. A null must carry no bytes.
    if ((buffer.flags & ~kItemNull) != 0 || buffer.parent != parent ||
        buffer.parentOffset != parentOffset || buffer.length != item.size - sizeof(buffer) ||
        (!isNull && buffer.length != size) || (isNull && buffer.length != 0)) {
        return BAD_VALUE;
    }
    if (isNull && !nullable) return UNEXPECTED_NULL;
    // The handle comes from the message, so it may be known already. That is fine when the
    // position was set back and the same item is read again; another item under the same handle is
    // refused, or its children would have two possible parents.
    const BufferPlace* known = mReadBuffers.find(buffer.handle);
    if (known != nullptr && known->itemOffset != item.offset) return BAD_VALUE;
    uint8_t* field = nullptr;
    if (parent != kNoParent) {
        // Fails unless the parent was read before and the field lies wholly inside it. A field
        // once claimed by one item cannot be claimed by another.
        if (status_t err = claimChild(parent, parentOffset, item.offset, &field); err != OK) {
            return err;
        }
    }
    size_t dataOffset = item.offset + sizeof(ItemHeader) + sizeof(buffer);
    // A buffer read again is the same item: its place is known already.
    if (known == nullptr) {
        // A null buffer is recorded too, with length 0, so no pointer field fits in it and a child
        // that names it as parent is refused.
        mReadBuffers.insertNew(buffer.handle, BufferPlace{item.offset, dataOffset, buffer.length},
                               [this] { return &extra().readBuffers; });
    }
    // Points into the parcel itself, so it is valid only while the parcel keeps these bytes.
    const void* pointer = isNull ? nullptr : mData.data() + dataOffset;
    if (field != nullptr) memcpy(field, &pointer, sizeof(pointer));
    *handle = buffer.handle;
    *out = pointer;
    // Reached only on success: after an error the position is still at this item.
    consume(item);
    return OK;
}

status_t Parcel::readBuffer(size_t buffer_size, size_t* buffer_handle,
                            const void** buffer_out) const {
    return readBufferItem(buffer_size, buffer_handle, kNoParent, 0, false, buffer_out);
}

// A null item gives OK here, with *buffer_out set to null, where readBuffer gives UNEXPECTED_NULL.
status_t Parcel::readNullableBuffer(size_t buffer_size, size_t* buffer_handle,
                                    const void** buffer_out) const {
    return readBufferItem(buffer_size, buffer_handle, kNoParent, 0, true, buffer_out);
}

status_t Parcel::readEmbeddedBuffer(size_t buffer_size, size_t* buffer_handle,
                                    size_t parent_buffer_handle, size_t parent_offset,
                                    const void** buffer_out) const {
    return readBufferItem(buffer_size, buffer_handle, parent_buffer_handle, parent_offset, false,
                          buffer_out);
}

status_t Parcel::readNullableEmbeddedBuffer(size_t buffer_size, size_t* buffer_handle,
                                            size_t parent_buffer_handle, size_t parent_offset,
                                            const void** buffer_out) const {
    return readBufferItem(buffer_size, buffer_handle, parent_buffer_handle, parent_offset, true,
                          buffer_out);
}

}  // namespace android::hardware
