// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <type_traits>

namespace android::hardware::details {

// A vector of plain values whose first N live inside it, for the few items of a typical parcel:
// a call's parcels then make no heap allocation. resize() leaves new elements uninitialised,
// since their owner writes them next (a receive, an item's bytes). Not movable: pointers into it
// stay valid until it grows.
template <typename T, size_t N>
class InlineVector {
    static_assert(std::is_trivially_copyable_v<T>, "kept by memcpy");

public:
    InlineVector() = default;
    ~InlineVector() { release(); }
    InlineVector(const InlineVector&) = delete;
    InlineVector& operator=(const InlineVector&) = delete;

    T* data() { return mData; }
    const T* data() const { return mData; }
    size_t size() const { return mSize; }
    size_t capacity() const { return mCapacity; }
    bool empty() const { return mSize == 0; }
    T* begin() { return mData; }
    T* end() { return mData + mSize; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + mSize; }
    T& operator[](size_t i) { return mData[i]; }
    const T& operator[](size_t i) const { return mData[i]; }
    T& back() { return mData[mSize - 1]; }

    void reserve(size_t capacity) {
        if (capacity > mCapacity) grow(capacity);
    }
    void resize(size_t size) {
        if (size > mCapacity) grow(std::max(size, 2 * mCapacity));
        mSize = size;
    }
    void push_back(const T& value) { *extend(1) = value; }
    // Grows it by count elements, left uninitialised, and answers where they start.
    T* extend(size_t count) {
        if (count > mCapacity - mSize) return growBy(count);
        T* added = mData + mSize;
        mSize += count;
        return added;
    }
    void append(const T* values, size_t count) {
        const size_t at = mSize;
        resize(mSize + count);
        if (count > 0) memcpy(mData + at, values, count * sizeof(T));
    }
    // Takes over what other holds (its heap block as it is), leaving other empty.
    void take(InlineVector& other) {
        clear();
        if (other.mData == other.mInline) {
            append(other.mData, other.mSize);
        } else {
            mData = other.mData;
            mSize = other.mSize;
            mCapacity = other.mCapacity;
            other.mData = other.mInline;
            other.mCapacity = N;
        }
        other.mSize = 0;
    }
    // Empties it; what it took from the heap goes back there.
    void clear() {
        release();
        mData = mInline;
        mCapacity = N;
        mSize = 0;
    }

private:
    // Out of line: inlined, its call would make every write that fits save registers too.
    __attribute__((noinline)) void grow(size_t capacity) {
        T* grown = static_cast<T*>(::operator new(capacity * sizeof(T)));
        if (mSize > 0) memcpy(grown, mData, mSize * sizeof(T));
        release();
        mData = grown;
        mCapacity = capacity;
    }
    __attribute__((noinline)) T* growBy(size_t count) {
        const size_t at = mSize;
        grow(std::max(at + count, 2 * mCapacity));
        mSize = at + count;
        return mData + at;
    }
    void release() {
        if (mData != mInline) ::operator delete(mData);
    }

    T mInline[N];
    T* mData = mInline;
    size_t mSize = 0;
    size_t mCapacity = N;
};

}  // namespace android::hardware::details
