// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include <cutils/native_handle.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>

namespace android {

namespace hidl::base::V1_0 {
struct IBase;
}  // namespace hidl::base::V1_0

namespace hardware {

namespace details {

// A pointer padded to 64 bits so that records keep one layout for 32- and 64-bit peers.
template <typename T>
union hidl_pointer {
    hidl_pointer() : _pad(0) {}
    hidl_pointer(T* ptr) : _pad(0) { mPointer = ptr; }
    hidl_pointer& operator=(T* ptr) {
        _pad = 0;
        mPointer = ptr;
        return *this;
    }
    operator T*() const { return mPointer; }
    T* operator->() const { return mPointer; }
    T& operator*() const { return *mPointer; }

    T* mPointer;
    uint64_t _pad;
};

// Ends the process with the message on standard error.
[[noreturn]] void logAlwaysFatal(const char* message);

}  // namespace details

// Text that crosses the interface: the 16-byte record {pointer, size, owns}. Its text is c_str(),
// up to the first NUL; it either owns its buffer or refers to one in place (setToExternal, or a
// record read from a parcel).
struct hidl_string {
    hidl_string();
    ~hidl_string();
    hidl_string(const hidl_string& other);
    hidl_string(hidl_string&& other) noexcept;
    hidl_string(const char* s);
    hidl_string(const char* s, size_t length);
    hidl_string(const std::string& s);

    hidl_string& operator=(const hidl_string& other);
    hidl_string& operator=(hidl_string&& other) noexcept;
    hidl_string& operator=(const char* s);
    hidl_string& operator=(const std::string& s);

    const char* c_str() const;
    size_t size() const;
    bool empty() const;
    operator std::string() const;
    void clear();

    // Refers to data[0..size) without copying; data[size] must be NUL and outlive this string.
    void setToExternal(const char* data, size_t size);

    static const size_t kOffsetOfBuffer;

private:
    void copyFrom(const char* data, size_t size);
    void moveFrom(hidl_string&& other);

    details::hidl_pointer<const char> mBuffer;
    uint32_t mSize;
    bool mOwnsBuffer;
    // The record travels as raw bytes: named, zeroed padding keeps our memory out of it.
    [[maybe_unused]] uint8_t mPad[3] = {};
};

static_assert(sizeof(hidl_string) == 16, "hidl_string must be a 16-byte record");

bool operator==(const hidl_string& a, const hidl_string& b);
bool operator!=(const hidl_string& a, const hidl_string& b);
bool operator<(const hidl_string& a, const hidl_string& b);
bool operator==(const hidl_string& a, const char* b);
bool operator!=(const hidl_string& a, const char* b);
bool operator==(const char* a, const hidl_string& b);
bool operator!=(const char* a, const hidl_string& b);
std::string toString(const hidl_string& s);

// A vector of fewer than 2^32 elements: the 16-byte record {pointer, size, owns}.
template <typename T>
struct hidl_vec {
    hidl_vec() : mBuffer(nullptr), mSize(0), mOwnsBuffer(true) {
        static_assert(offsetof(hidl_vec, mBuffer) == kOffsetOfBuffer,
                      "peers find the element pointer first");
    }
    explicit hidl_vec(size_t size) : hidl_vec() { resize(size); }
    hidl_vec(const hidl_vec<T>& other) : hidl_vec() { *this = other; }
    hidl_vec(hidl_vec<T>&& other) noexcept : hidl_vec() { *this = std::move(other); }
    hidl_vec(std::initializer_list<T> list) : hidl_vec() { assign(list.begin(), list.size()); }
    hidl_vec(const std::vector<T>& other) : hidl_vec() { assign(other.data(), other.size()); }
    template <typename InputIterator,
              typename = typename std::iterator_traits<InputIterator>::iterator_category>
    hidl_vec(InputIterator first, InputIterator last) : hidl_vec() {
        std::vector<T> items(first, last);
        assign(items.data(), items.size());
    }
    ~hidl_vec() { release(); }

    hidl_vec& operator=(const hidl_vec<T>& other) {
        if (this != &other) assign(other.data(), other.size());
        return *this;
    }
    hidl_vec& operator=(hidl_vec<T>&& other) noexcept {
        if (this == &other) return *this;
        release();
        mBuffer = other.mBuffer;
        mSize = other.mSize;
        mOwnsBuffer = other.mOwnsBuffer;
        other.mBuffer = nullptr;
        other.mSize = 0;
        other.mOwnsBuffer = true;
        return *this;
    }
    hidl_vec& operator=(const std::vector<T>& other) {
        assign(other.data(), other.size());
        return *this;
    }
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    // Refers to data[0..size) without copying; the caller keeps it alive.
    void setToExternal(T* data, size_t size, bool shouldOwn = false) {
        checkSize(size);
        release();
        mBuffer = data;
        mSize = static_cast<uint32_t>(size);
        mOwnsBuffer = shouldOwn;
    }

    T* data() { return mBuffer; }
    const T* data() const { return mBuffer; }
    size_t size() const { return mSize; }
    T& operator[](size_t index) { return mBuffer[index]; }
    const T& operator[](size_t index) const { return mBuffer[index]; }
    T* begin() { return mBuffer; }
    T* end() { return mBuffer + mSize; }
    const T* begin() const { return mBuffer; }
    const T* end() const { return mBuffer + mSize; }

    void resize(size_t size) {
        checkSize(size);
        T* grown = size > 0 ? new T[size]() : nullptr;
        size_t kept = std::min(size, static_cast<size_t>(mSize));
        for (size_t i = 0; i < kept; ++i) grown[i] = std::move(mBuffer[i]);
        release();
        mBuffer = grown;
        mSize = static_cast<uint32_t>(size);
        mOwnsBuffer = true;
    }

    static constexpr size_t kOffsetOfBuffer = 0;

private:
    static void checkSize(size_t size) {
        if (size > UINT32_MAX)
            details::logAlwaysFatal("hidl_vec can't hold more than 2^32 elements.");
    }
    void assign(const T* items, size_t size) {
        checkSize(size);
        T* copy = size > 0 ? new T[size]() : nullptr;
        for (size_t i = 0; i < size; ++i) copy[i] = items[i];
        release();
        mBuffer = copy;
        mSize = static_cast<uint32_t>(size);
        mOwnsBuffer = true;
    }
    void release() {
        if (mOwnsBuffer) delete[] static_cast<T*>(mBuffer);
        mBuffer = nullptr;
        mSize = 0;
        mOwnsBuffer = true;
    }

    details::hidl_pointer<T> mBuffer;
    uint32_t mSize;
    bool mOwnsBuffer;
    // As in hidl_string: the padding travels, so it is ours to zero.
    [[maybe_unused]] uint8_t mPad[3] = {};
};

static_assert(sizeof(hidl_vec<uint8_t>) == 16, "hidl_vec must be a 16-byte record");

template <typename T>
bool operator==(const hidl_vec<T>& a, const hidl_vec<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
template <typename T>
bool operator!=(const hidl_vec<T>& a, const hidl_vec<T>& b) {
    return !(a == b);
}

// A fixed-size array (one dimension is all this system needs: 32-byte hashes).
template <typename T, size_t SIZE>
struct hidl_array {
    hidl_array() = default;
    hidl_array(const T* source) { std::copy(source, source + SIZE, mBuffer); }
    hidl_array(std::initializer_list<T> list) {
        std::copy_n(list.begin(), std::min(list.size(), SIZE), mBuffer);
    }

    T* data() { return mBuffer; }
    const T* data() const { return mBuffer; }
    T& operator[](size_t index) { return mBuffer[index]; }
    const T& operator[](size_t index) const { return mBuffer[index]; }
    static constexpr size_t size() { return SIZE; }

    bool operator==(const hidl_array& other) const {
        return std::equal(mBuffer, mBuffer + SIZE, other.mBuffer);
    }
    bool operator!=(const hidl_array& other) const { return !(*this == other); }

private:
    T mBuffer[SIZE] = {};
};

// A native handle that is either owned (closed and freed on release) or borrowed. Copies are
// independent clones with duplicated descriptors; assignment from a native_handle_t* borrows.
struct hidl_handle {
    hidl_handle();
    ~hidl_handle();
    hidl_handle(const native_handle_t* handle);
    hidl_handle(const hidl_handle& other);
    hidl_handle(hidl_handle&& other) noexcept;

    hidl_handle& operator=(const hidl_handle& other);
    hidl_handle& operator=(const native_handle_t* native_handle);
    hidl_handle& operator=(hidl_handle&& other) noexcept;

    // Takes the handle; with shouldOwn it is closed and freed on release.
    void setTo(native_handle_t* handle, bool shouldOwn = false);

    const native_handle_t* operator->() const;
    operator const native_handle_t*() const;
    const native_handle_t* getNativeHandle() const;

    static const size_t kOffsetOfNativeHandle;

private:
    void freeHandle();

    details::hidl_pointer<const native_handle_t> mHandle;
    bool mOwnsHandle;
    // The record travels as raw bytes: named, zeroed padding keeps our memory out of it.
    [[maybe_unused]] uint8_t mPad[7] = {};
};

static_assert(sizeof(hidl_handle) == 16, "hidl_handle must be a 16-byte record");

// Told when the process that hosts a remote interface dies.
struct hidl_death_recipient : virtual public RefBase {
    virtual void serviceDied(uint64_t cookie,
                             const wp<::android::hidl::base::V1_0::IBase>& who) = 0;
};

}  // namespace hardware
}  // namespace android
