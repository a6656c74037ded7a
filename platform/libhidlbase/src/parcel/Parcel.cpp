// SPDX-License-Identifier: Apache-2.0
// The parcel's items are described in MessageFormat.h. Readers take items strictly in order,
// check each against its kind and the bytes left, and keep what they have seen (buffer handles,
// claimed children, used descriptors) so that a hostile message cannot point two records at one
// child or hand out one descriptor twice.
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>
#include <string.h>
#include <unistd.h>

#include "BinderSource.h"
#include "DescriptorCloser.h"
#include "MessageFormat.h"
#include "Parcel.h"

namespace android::hardware {

using namespace details;

// Out of line: most parcels own no descriptor, and undoing those then saves no registers.
__attribute__((noinline)) void Parcel::closeOwnedFds() {
    letGo(mCloser, mFds.data(), mFds.size(), mPeer);
}

Parcel::~Parcel() {
    // The members go next: only the descriptors need letting go of.
    if (mOwnsFds && !mFds.empty()) closeOwnedFds();
}

// Out of line, so that undoing a parcel without one saves no registers.
__attribute__((noinline)) Parcel::Extra::~Extra() = default;

Parcel::Extra& Parcel::extra() const {
    if (mExtra == nullptr) mExtra = std::make_unique<Extra>();
    return *mExtra;
}

size_t Parcel::dataPosition() const {
    return mPos;
}

void Parcel::setDataPosition(size_t pos) const {
    mPos = pos;
}

void Parcel::freeData() {
    mPos = 0;
    // A parcel that holds nothing yet (the one a message is received into, most often) is
    // left as it is.
    if (mData.size() == 0 && mFds.empty() && mExtra == nullptr && mWrittenBuffers.empty() &&
        mReadBuffers.empty() && mChildren.empty() && mFdUsers.empty() && mHandles.empty() &&
        mHandleRoomUsed == 0) {
        mOwnsFds = false;
        return;
    }
    emptyAll();
}

// Out of line, so that the test above for a parcel that holds nothing saves no registers.
__attribute__((noinline)) void Parcel::emptyAll() {
    if (mOwnsFds && !mFds.empty()) closeOwnedFds();
    mFds.clear();
    mOwnsFds = false;
    mData.clear();
    mExtra.reset();
    mWrittenBuffers.clear();
    mReadBuffers.clear();
    mChildren.clear();
    mFdUsers.clear();
    mHandles.clear();
    mHandleRoomUsed = 0;
}

void* Parcel::handleRoom(size_t bytes) const {
    bytes = align8(bytes);
    if (bytes <= sizeof(mHandleRoom) - mHandleRoomUsed) {
        void* room = mHandleRoom + mHandleRoomUsed;
        mHandleRoomUsed += bytes;
        return room;
    }
    std::vector<std::unique_ptr<uint8_t[]>>& heap = extra().handleHeap;
    heap.push_back(std::make_unique<uint8_t[]>(bytes));
    return heap.back().get();
}

template <typename T>
status_t Parcel::writeScalar(uint32_t kind, T value) {
    // A scalar fills one 8-byte payload: two whole words, no call for a few bytes.
    static_assert(sizeof(T) <= 8, "a scalar fits one payload word");
    uint8_t* out = mData.extend(sizeof(ItemHeader) + 8);
    const ItemHeader header{kind, sizeof(T)};
    uint64_t payload = 0;
    memcpy(&payload, &value, sizeof(T));
    memcpy(out, &header, sizeof(header));
    memcpy(out + sizeof(header), &payload, sizeof(payload));
    return OK;
}

template <typename T>
status_t Parcel::readScalar(uint32_t kind, T* value) const {
    Item item;
    if (status_t err = peekItem(kind, &item); err != OK) return err;
    if (item.size != sizeof(T)) return BAD_VALUE;
    memcpy(value, item.payload, sizeof(T));
    consume(item);
    return OK;
}

// clang-format off
status_t Parcel::writeInt8(int8_t v) { return writeScalar(kItemInt8, v); }
status_t Parcel::writeUint8(uint8_t v) { return writeScalar(kItemInt8, v); }
status_t Parcel::writeInt16(int16_t v) { return writeScalar(kItemInt16, v); }
status_t Parcel::writeUint16(uint16_t v) { return writeScalar(kItemInt16, v); }
status_t Parcel::writeInt32(int32_t v) { return writeScalar(kItemInt32, v); }
status_t Parcel::writeUint32(uint32_t v) { return writeScalar(kItemInt32, v); }
status_t Parcel::writeInt64(int64_t v) { return writeScalar(kItemInt64, v); }
status_t Parcel::writeUint64(uint64_t v) { return writeScalar(kItemInt64, v); }
status_t Parcel::writeFloat(float v) { return writeScalar(kItemFloat, v); }
status_t Parcel::writeDouble(double v) { return writeScalar(kItemDouble, v); }
status_t Parcel::writeBool(bool v) { return writeScalar(kItemBool, static_cast<uint8_t>(v)); }

status_t Parcel::readInt8(int8_t* v) const { return readScalar(kItemInt8, v); }
status_t Parcel::readUint8(uint8_t* v) const { return readScalar(kItemInt8, v); }
status_t Parcel::readInt16(int16_t* v) const { return readScalar(kItemInt16, v); }
status_t Parcel::readUint16(uint16_t* v) const { return readScalar(kItemInt16, v); }
status_t Parcel::readInt32(int32_t* v) const { return readScalar(kItemInt32, v); }
status_t Parcel::readUint32(uint32_t* v) const { return readScalar(kItemInt32, v); }
status_t Parcel::readInt64(int64_t* v) const { return readScalar(kItemInt64, v); }
status_t Parcel::readUint64(uint64_t* v) const { return readScalar(kItemInt64, v); }
status_t Parcel::readFloat(float* v) const { return readScalar(kItemFloat, v); }
status_t Parcel::readDouble(double* v) const { return readScalar(kItemDouble, v); }
// clang-format on

status_t Parcel::readBool(bool* value) const {
    Item item;
    if (status_t err = peekItem(kItemBool, &item); err != OK) return err;
    if (item.size != 1 || item.payload[0] > 1) return BAD_VALUE;
    *value = item.payload[0] != 0;
    consume(item);
    return OK;
}

namespace {
template <typename T>
T valueOrZero(const Parcel& parcel, status_t (Parcel::*read)(T*) const) {
    T value{};
    return (parcel.*read)(&value) == OK ? value : T{};
}
}  // namespace

int32_t Parcel::readInt32() const {
    return valueOrZero(*this, &Parcel::readInt32);
}
uint32_t Parcel::readUint32() const {
    return valueOrZero(*this, &Parcel::readUint32);
}
int64_t Parcel::readInt64() const {
    return valueOrZero(*this, &Parcel::readInt64);
}
uint64_t Parcel::readUint64() const {
    return valueOrZero(*this, &Parcel::readUint64);
}
bool Parcel::readBool() const {
    return valueOrZero(*this, &Parcel::readBool);
}

status_t Parcel::writeInterfaceToken(const char* interface) {
    if (interface == nullptr) return BAD_VALUE;
    appendItem(kItemToken, interface, strlen(interface) + 1, nullptr, 0);
    return OK;
}

bool Parcel::enforceInterface(const char* interface) const {
    if (interface == nullptr) return false;
    // Our own descriptor's length first: fewer values then live across the calls.
    const size_t size = strlen(interface) + 1;
    Item item;
    if (peekItem(kItemToken, &item) != OK || item.size != size ||
        memcmp(item.payload, interface, size) != 0) {
        return false;
    }
    consume(item);
    return true;
}

}  // namespace android::hardware
