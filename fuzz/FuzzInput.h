// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

// Takes values off the front of a fuzz input; what runs out reads as zero.
namespace zorva_fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    template <typename T>
    T take() {
        T value{};
        size_t n = sizeof(T) < mSize ? sizeof(T) : mSize;
        if (n) memcpy(&value, mData, n);
        mData += n;
        mSize -= n;
        return value;
    }

    std::vector<uint8_t> takeBytes(size_t count) {
        if (count > mSize) count = mSize;
        std::vector<uint8_t> bytes(mData, mData + count);
        mData += count;
        mSize -= count;
        return bytes;
    }

    std::vector<uint8_t> rest() { return takeBytes(mSize); }
    size_t remaining() const { return mSize; }

private:
    const uint8_t* mData;
    size_t mSize;
};

}  // namespace zorva_fuzz
