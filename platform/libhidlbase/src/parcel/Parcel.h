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

inline void Parcel::consume(const Item& item) const {
    mPos = std::min(mData.size(), item.offset + sizeof(ItemHeader) + align8(item.size));
}

}  // namespace android::hardware
