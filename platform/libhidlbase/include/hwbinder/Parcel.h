// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <utility>
#include <vector>

#include <cutils/native_handle.h>
#include <hwbinder/details/InlineVector.h>
#include <hwbinder/details/SmallMap.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android::hardware {

class IBinder;

namespace details {
struct ParcelWire;
class BinderSource;
class DescriptorCloser;

// A parcel's bytes and descriptors, with room inside the parcel for a typical call's, so that a
// call's parcels (written, or received straight into) make no heap allocation.
using ParcelBytes = InlineVector<uint8_t, 512>;
using ParcelFds = InlineVector<int, 4>;
}  // namespace details

// The data of one transaction or reply: a stream of tagged items (scalars, interface tokens,
// buffers, native handles, binder objects) plus the descriptors and binder objects the items
// refer to. Reads of a parcel that arrived from another process check every item against the
// data and answer a status for anything malformed.
class Parcel {
public:
    // Inline: a call makes two, and the members only take their initial values.
    Parcel() = default;
    ~Parcel();
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;

    // Inline: every send asks for them.
    const uint8_t* data() const { return mData.data(); }
    size_t dataSize() const { return mData.size(); }
    size_t dataPosition() const;
    void setDataPosition(size_t pos) const;
    void freeData();

    status_t writeInterfaceToken(const char* interface);
    bool enforceInterface(const char* interface) const;

    status_t writeInt8(int8_t value);
    status_t writeUint8(uint8_t value);
    status_t writeInt16(int16_t value);
    status_t writeUint16(uint16_t value);
    status_t writeInt32(int32_t value);
    status_t writeUint32(uint32_t value);
    status_t writeInt64(int64_t value);
    status_t writeUint64(uint64_t value);
    status_t writeFloat(float value);
    status_t writeDouble(double value);
    status_t writeBool(bool value);

    status_t readInt8(int8_t* value) const;
    status_t readUint8(uint8_t* value) const;
    status_t readInt16(int16_t* value) const;
    status_t readUint16(uint16_t* value) const;
    status_t readInt32(int32_t* value) const;
    status_t readUint32(uint32_t* value) const;
    status_t readInt64(int64_t* value) const;
    status_t readUint64(uint64_t* value) const;
    status_t readFloat(float* value) const;
    status_t readDouble(double* value) const;
    status_t readBool(bool* value) const;
    // Zero when the item is missing or malformed.
    int32_t readInt32() const;
    uint32_t readUint32() const;
    int64_t readInt64() const;
    uint64_t readUint64() const;
    bool readBool() const;

    // Copies the bytes into the parcel; handles count 0, 1, 2, ... in order of writing.
    status_t writeBuffer(const void* buffer, size_t length, size_t* handle);
    // A child of the buffer parent_buffer_handle, whose record keeps its 8-byte pointer to the
    // child at parent_offset.
    status_t writeEmbeddedBuffer(const void* buffer, size_t length, size_t* handle,
                                 size_t parent_buffer_handle, size_t parent_offset);
    // Answer a pointer into the parcel (no copy); the embedded reads also point the parent's
    // field at parent_offset to the child.
    status_t readBuffer(size_t buffer_size, size_t* buffer_handle, const void** buffer_out) const;
    status_t readNullableBuffer(size_t buffer_size, size_t* buffer_handle,
                                const void** buffer_out) const;
    status_t readEmbeddedBuffer(size_t buffer_size, size_t* buffer_handle,
                                size_t parent_buffer_handle, size_t parent_offset,
                                const void** buffer_out) const;
    status_t readNullableEmbeddedBuffer(size_t buffer_size, size_t* buffer_handle,
                                        size_t parent_buffer_handle, size_t parent_offset,
                                        const void** buffer_out) const;

    // The descriptors are recorded, not duplicated: the writer keeps them open until the parcel
    // has been sent. A handle read back lives in the parcel and borrows its descriptors, which a
    // received parcel closes when it is destroyed.
    status_t writeNativeHandleNoDup(const native_handle_t* handle);
    status_t writeEmbeddedNativeHandle(const native_handle_t* handle, size_t parent_buffer_handle,
                                       size_t parent_offset);
    status_t readNativeHandleNoDup(const native_handle_t** handle) const;
    status_t readNullableNativeHandleNoDup(const native_handle_t** handle) const;
    status_t readEmbeddedNativeHandle(size_t parent_buffer_handle, size_t parent_offset,
                                      const native_handle_t** handle) const;
    status_t readNullableEmbeddedNativeHandle(size_t parent_buffer_handle, size_t parent_offset,
                                              const native_handle_t** handle) const;

    status_t writeStrongBinder(const sp<IBinder>& val);
    status_t readStrongBinder(sp<IBinder>* val) const;
    status_t readNullableStrongBinder(sp<IBinder>* val) const;

private:
    friend struct details::ParcelWire;

    struct Item {
        size_t offset;  // of the item header
        uint32_t kind;
        const uint8_t* payload;
        size_t size;
    };
    struct BufferPlace {
        size_t itemOffset;
        size_t dataOffset;
        size_t length;
    };

    // Answers where the tail lies; a null tail is the caller's to fill, every byte of it, in
    // place.
    uint8_t* appendItem(uint32_t kind, const void* head, size_t headSize, const void* tail,
                        size_t tailSize);
    status_t peekItem(uint32_t kind, Item* item) const;
    void consume(const Item& item) const;
    template <typename T>
    status_t writeScalar(uint32_t kind, T value);
    template <typename T>
    status_t readScalar(uint32_t kind, T* value) const;

    status_t writtenField(uint64_t parent, uint64_t parentOffset, uint8_t** field);
    status_t writeBufferItem(const void* buffer, size_t length, size_t* handle, uint64_t parent,
                             uint64_t parentOffset);
    status_t readBufferItem(size_t size, size_t* handle, uint64_t parent, uint64_t parentOffset,
                            bool nullable, const void** out) const;
    status_t claimChild(uint64_t parent, uint64_t parentOffset, size_t itemOffset,
                        uint8_t** field) const;
    status_t writeHandleItem(const native_handle_t* handle, uint64_t parent, uint64_t parentOffset);
    status_t readHandleItem(uint64_t parent, uint64_t parentOffset, bool nullable,
                            const native_handle_t** out) const;
    status_t buildHandle(const Item& item, const native_handle_t** out) const;
    status_t readBinderItem(bool nullable, sp<IBinder>* val) const;
    void closeOwnedFds();
    void emptyAll();
    // Room for a native handle that reads build, which lives as long as the parcel.
    void* handleRoom(size_t bytes) const;

    // What reads have seen so far, keyed so that reading an item again finds the same answer:
    // buffers by handle, claimed children by (parent, offset), fd index -> item, item -> handle.
    // Sized for a typical call, whose reads then allocate nothing here.
    using ReadBuffers = details::SmallMap<uint64_t, BufferPlace, 8>;
    using Children = details::SmallMap<std::pair<uint64_t, uint64_t>, size_t, 8>;
    using FdUsers = details::SmallMap<size_t, size_t, 4>;
    using Handles = details::SmallMap<size_t, const native_handle_t*, 4>;

    // What only some parcels need, made when first needed: the binders binder items refer to,
    // by index (in a parcel that arrived, each is resolved from binderSource when it is first
    // read), the native handles reads built beyond the parcel's own room, and the entries of
    // the read maps beyond their inline ones.
    struct Extra {
        ~Extra();
        std::vector<sp<IBinder>> objects;
        std::unique_ptr<details::BinderSource> binderSource;
        std::vector<std::unique_ptr<uint8_t[]>> handleHeap;
        ReadBuffers::Spill readBuffers;
        Children::Spill children;
        FdUsers::Spill fdUsers;
        Handles::Spill handles;
    };
    Extra& extra() const;

    details::ParcelBytes mData;
    mutable size_t mPos = 0;
    details::ParcelFds mFds;  // the descriptors handle items refer to, by index
    bool mOwnsFds = false;
    // Who closes the descriptors of a parcel that arrived, and from whom they came.
    details::DescriptorCloser* mCloser = nullptr;
    pid_t mPeer = 0;
    details::InlineVector<BufferPlace, 4> mWrittenBuffers;

    mutable ReadBuffers mReadBuffers;
    mutable Children mChildren;
    mutable FdUsers mFdUsers;
    // The native handles reads built, by item offset: the first few in the parcel's own room,
    // the others on the heap.
    mutable Handles mHandles;
    alignas(8) mutable uint8_t mHandleRoom[64];
    mutable size_t mHandleRoomUsed = 0;
    mutable std::unique_ptr<Extra> mExtra;
};

}  // namespace android::hardware
