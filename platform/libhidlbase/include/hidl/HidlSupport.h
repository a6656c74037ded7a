// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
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

// Every comparison is strcmp of the texts, each up to its first NUL.
bool operator==(const hidl_string& a, const hidl_string& b);
bool operator!=(const hidl_string& a, const hidl_string& b);
bool operator<(const hidl_string& a, const hidl_string& b);
bool operator>(const hidl_string& a, const hidl_string& b);
bool operator<=(const hidl_string& a, const hidl_string& b);
bool operator>=(const hidl_string& a, const hidl_string& b);
bool operator==(const hidl_string& a, const char* b);
bool operator!=(const hidl_string& a, const char* b);
bool operator<(const hidl_string& a, const char* b);
bool operator>(const hidl_string& a, const char* b);
bool operator<=(const hidl_string& a, const char* b);
bool operator>=(const hidl_string& a, const char* b);
bool operator==(const char* a, const hidl_string& b);
bool operator!=(const char* a, const hidl_string& b);
bool operator<(const char* a, const hidl_string& b);
bool operator>(const char* a, const hidl_string& b);
bool operator<=(const char* a, const hidl_string& b);
bool operator>=(const char* a, const hidl_string& b);
// Writes the text (up to the first NUL).
std::ostream& operator<<(std::ostream& os, const hidl_string& str);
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
    hidl_vec& operator=(std::initializer_list<T> list) {
        assign(list.begin(), list.size());
        return *this;
    }
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    // Element by element with T's ==; a std::vector on the right converts.
    bool operator==(const hidl_vec& other) const {
        return size() == other.size() && std::equal(begin(), end(), other.begin());
    }
    bool operator!=(const hidl_vec& other) const { return !(*this == other); }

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

namespace details {

template <size_t... SIZES>
constexpr size_t product() {
    return (size_t{1} * ... * SIZES);
}

// The nested std::array of the same dimensions, which a hidl_array converts to and from.
template <typename T, size_t SIZE1, size_t... SIZES>
struct std_array {
    using type = std::array<typename std_array<T, SIZES...>::type, SIZE1>;
};
template <typename T, size_t SIZE1>
struct std_array<T, SIZE1> {
    using type = std::array<T, SIZE1>;
};

}  // namespace details

// A fixed-size array of one or more dimensions, laid out as T[SIZE1][SIZES...]. Like a C array,
// its elements are default-initialized: a const one needs an initializer ({} for all zero).
template <typename T, size_t SIZE1, size_t... SIZES>
struct hidl_array {
    using std_array_type = typename details::std_array<T, SIZE1, SIZES...>::type;

    hidl_array() = default;
    // Copies SIZE1 * SIZES... elements, row after row.
    hidl_array(const T* source) {
        for (size_t i = 0; i < SIZE1; ++i) mBuffer[i] = Row(source + i * kRowElements);
    }
    hidl_array(const std_array_type& array) {
        for (size_t i = 0; i < SIZE1; ++i) mBuffer[i] = array[i];
    }

    T* data() { return mBuffer[0].data(); }
    const T* data() const { return mBuffer[0].data(); }
    // A row: index it again for the elements.
    hidl_array<T, SIZES...>& operator[](size_t index) { return mBuffer[index]; }
    const hidl_array<T, SIZES...>& operator[](size_t index) const { return mBuffer[index]; }

    bool operator==(const hidl_array& other) const {
        return std::equal(mBuffer, mBuffer + SIZE1, other.mBuffer);
    }
    bool operator!=(const hidl_array& other) const { return !(*this == other); }

    static constexpr size_t size() { return SIZE1; }
    static constexpr std::tuple<size_t, decltype(SIZES)...> sizes() {
        return std::make_tuple(SIZE1, SIZES...);
    }

    operator std_array_type() const {
        std_array_type array;
        for (size_t i = 0; i < SIZE1; ++i) array[i] = mBuffer[i];
        return array;
    }

private:
    using Row = hidl_array<T, SIZES...>;
    static constexpr size_t kRowElements = details::product<SIZES...>();

    Row mBuffer[SIZE1];
};

template <typename T, size_t SIZE1>
struct hidl_array<T, SIZE1> {
    using std_array_type = std::array<T, SIZE1>;

    hidl_array() = default;
    hidl_array(const T* source) { std::copy(source, source + SIZE1, mBuffer); }
    hidl_array(const std_array_type& array) { std::copy(array.begin(), array.end(), mBuffer); }

    T* data() { return mBuffer; }
    const T* data() const { return mBuffer; }
    T& operator[](size_t index) { return mBuffer[index]; }
    const T& operator[](size_t index) const { return mBuffer[index]; }

    bool operator==(const hidl_array& other) const {
        return std::equal(mBuffer, mBuffer + SIZE1, other.mBuffer);
    }
    bool operator!=(const hidl_array& other) const { return !(*this == other); }

    static constexpr size_t size() { return SIZE1; }
    static constexpr std::tuple<size_t> sizes() { return std::make_tuple(SIZE1); }

    operator std_array_type() const {
        std_array_type array;
        std::copy(mBuffer, mBuffer + SIZE1, array.begin());
        return array;
    }

private:
    T mBuffer[SIZE1];
};

static_assert(sizeof(hidl_array<uint8_t, 2, 3, 5>) == 30,
              "rows lie back to back, as in T[2][3][5]");

// A package's interface version: major, then minor.
struct hidl_version {
    constexpr hidl_version(size_t major, size_t minor) : mMajor(major), mMinor(minor) {}

    bool operator==(const hidl_version& other) const {
        return mMajor == other.mMajor && mMinor == other.mMinor;
    }
    bool operator!=(const hidl_version& other) const { return !(*this == other); }
    bool operator<(const hidl_version& other) const {
        return mMajor < other.mMajor || (mMajor == other.mMajor && mMinor < other.mMinor);
    }
    bool operator>(const hidl_version& other) const { return other < *this; }
    bool operator<=(const hidl_version& other) const { return !(other < *this); }
    bool operator>=(const hidl_version& other) const { return !(*this < other); }

    constexpr size_t get_major() const { return mMajor; }
    constexpr size_t get_minor() const { return mMinor; }

private:
    size_t mMajor;
    size_t mMinor;
};

inline hidl_version make_hidl_version(size_t major, size_t minor) {
    return hidl_version(major, minor);
}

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
