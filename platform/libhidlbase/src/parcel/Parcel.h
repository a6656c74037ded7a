// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Parcel.h>
#include <string.h>

#include <algorithm>

#include "MessageFormat.h"

// The steps every read and write of an item takes (MessageFormat.h), kept inline for the parcel's
// sources: a call's few items each pay for them. The class is <hwbinder/Parcel.h>; this private
// half of it has the same name, so that both are one module with Parcel.cpp.
namespace android::hardware {

using details::align8;
using details::ItemHeader;

inline uint8_t* Parcel::appendItem(uint32_t kind, const void* head, size_t headSize,
                                   const void* tail, size_t tailSize) {
    const ItemHeader header{kind, static_cast<uint32_t>(headSize + tailSize)};
    const size_t padded = align8(headSize + tailSize);
    uint8_t* out = mData.extend(sizeof(header) + padded);
    memcpy(out, &header, sizeof(header));
    // Every byte that leaves is one we wrote: the padding lies in the last word, cleared before
    // the payload covers the rest of it.
    if (padded > 0) memset(out + sizeof(header) + padded - 8, 0, 8);
    if (headSize) memcpy(out + sizeof(header), head, headSize);
    uint8_t* tailAt = out + sizeof(header) + headSize;
    if (tail != nullptr && tailSize) memcpy(tailAt, tail, tailSize);
    return tailAt;
}

inline status_t Parcel::peekItem(uint32_t kind, Item* item) const {
    if (mPos > mData.size() || mData.size() - mPos < sizeof(ItemHeader)) return NOT_ENOUGH_DATA;
    ItemHeader header;
    memcpy(&header, mData.data() + mPos, sizeof(header));
    if (header.size > mData.size() - mPos - sizeof(header)) return NOT_ENOUGH_DATA;
    if (header.kind != kind) return BAD_VALUE;
    *item = Item{mPos, kind, mData.data() + mPos + sizeof(header), header.size};
    return OK;
}

// A record keeps an 8-byte pointer to its child at an 8-aligned offset inside itself.
inline bool fieldFits(const size_t length, uint64_t offset) {
    return offset % 8 == 0 && offset <= length && length - offset >= sizeof(uint64_t);
}

// A child's read (a buffer's or a handle's) is little more than this step.
inline __attribute__((always_inline)) status_t Parcel::claimChild(uint64_t parent,
                                                                  uint64_t parentOffset,
                                                                  size_t itemOffset,
                                                                  uint8_t** field) const {
    const BufferPlace* found = mReadBuffers.find(parent);
    if (found == nullptr || !fieldFits(found->length, parentOffset)) return BAD_VALUE;
    auto [claim, fresh] = mChildren.emplace(std::make_pair(parent, parentOffset), itemOffset,
                                            [this] { return &extra().children; });
    if (!fresh && *claim != itemOffset) return BAD_VALUE;
    // Reads fill in the parent's pointer field, so the parcel's bytes change under const.
    *field = const_cast<uint8_t*>(mData.data()) + found->dataOffset + parentOffset;
    return OK;
}

inline void Parcel::consume(const Item& item) const {
    mPos = std::min(mData.size(), item.offset + sizeof(ItemHeader) + align8(item.size));
}

}  // namespace android::hardware
