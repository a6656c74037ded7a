// SPDX-License-Identifier: Apache-2.0
#define LOG_TAG "hidl"

#include <hidl/HidlSupport.h>

#include <stdio.h>
#include <stdlib.h>

#include <log/log.h>

namespace android::hardware {

namespace details {

// Aborts the process, so the length checks that call it have no error path. The message goes in as
// an argument to "%s", which keeps percent signs in it literal.
void logAlwaysFatal(const char* message) {
    LOG_ALWAYS_FATAL("%s", message);
}

}  // namespace details

namespace {
// Static storage that default-made, cleared and moved-from strings point to. mOwnsBuffer must be
// false whenever mBuffer is this, or clear() would delete[] memory that never came from new.
const char kEmptyString[] = "";
}  // namespace

const size_t hidl_string::kOffsetOfBuffer = offsetof(hidl_string, mBuffer);
static_assert(hidl_string::kOffsetOfBuffer == 0, "peers find the text pointer first");

hidl_string::hidl_string() : mBuffer(kEmptyString), mSize(0), mOwnsBuffer(false) {}

hidl_string::~hidl_string() {
    clear();
}

// The delegated default constructor sets the members first, because copyFrom ends up in clear(),
// which reads mOwnsBuffer.
hidl_string::hidl_string(const hidl_string& other) : hidl_string() {
    copyFrom(other.c_str(), other.size());
}

hidl_string::hidl_string(hidl_string&& other) noexcept : hidl_string() {
    moveFrom(std::move(other));
}

hidl_string::hidl_string(const char* s) : hidl_string() {
    if (s != nullptr) copyFrom(s, strlen(s));
}

// Takes exactly length bytes, embedded NULs included: ("a\0b", 3) gives a size of 3, where the
// constructor without a length stops at 1.
hidl_string::hidl_string(const char* s, size_t length) : hidl_string() {
    copyFrom(s, length);
}

hidl_string::hidl_string(const std::string& s) : hidl_string() {
    copyFrom(s.c_str(), s.size());
}

hidl_string& hidl_string::operator=(const hidl_string& other) {
    if (this != &other) copyFrom(other.c_str(), other.size());
    return *this;
}

hidl_string& hidl_string::operator=(hidl_string&& other) noexcept {
    // Without this test, moving an owning string onto itself would free its text before taking it
    // over.
    if (this != &other) moveFrom(std::move(other));
    return *this;
}

hidl_string& hidl_string::operator=(const char* s) {
    if (s == nullptr) {
        clear();
    } else {
        copyFrom(s, strlen(s));
    }
    return *this;
}

hidl_string& hidl_string::operator=(const std::string& s) {
    copyFrom(s.c_str(), s.size());
    return *this;
}

const char* hidl_string::c_str() const {
    return mBuffer;
}

size_t hidl_string::size() const {
    return mSize;
}

bool hidl_string::empty() const {
    return mSize == 0;
}

// Built from mSize, so bytes after an embedded NUL survive here, unlike in the comparisons and the
// stream output.
hidl_string::operator std::string() const {
    return std::string(mBuffer, mSize);
}

void hidl_string::clear() {
    if (mOwnsBuffer) delete[] static_cast<const char*>(mBuffer);
    mBuffer = kEmptyString;
    mSize = 0;
    mOwnsBuffer = false;
}

// Borrows data without copying: the caller keeps it alive until this string is reassigned, cleared
// or destroyed. It must not point into the buffer this string owns, since clear() frees that
// first.
void hidl_string::setToExternal(const char* data, size_t size) {
    // Keeps the cast to 32 bits lossless: 4294967295 passes, 4294967296 aborts.
    if (size > UINT32_MAX) details::logAlwaysFatal("string size can't exceed 2^32 bytes.");
    clear();
    mBuffer = data;
    mSize = static_cast<uint32_t>(size);
    mOwnsBuffer = false;
}

// The size leaves out the terminator: three bytes take a buffer of four. A size of 0 still
// allocates one owned byte instead of using kEmptyString.
void hidl_string::copyFrom(const char* data, size_t size) {
    if (size > UINT32_MAX) details::logAlwaysFatal("string size can't exceed 2^32 bytes.");
    // Copy before releasing: data may point into the buffer being replaced.
    char* copy = new char[size + 1];
    memcpy(copy, data, size);
    copy[size] = '\0';
    clear();
    mBuffer = copy;
    mSize = static_cast<uint32_t>(size);
    mOwnsBuffer = true;
}

// Steals an owned buffer without copying and leaves other empty on both paths.
void hidl_string::moveFrom(hidl_string&& other) {
    if (!other.mOwnsBuffer) {
        // A borrowed buffer belongs to someone else: the moved-to string gets its own copy.
        copyFrom(other.c_str(), other.size());
        other.clear();
        return;
    }
    clear();
    mBuffer = other.mBuffer;
    mSize = other.mSize;
    mOwnsBuffer = true;
    // The source must forget the buffer, or both strings would delete[] it.
    other.mBuffer = kEmptyString;
    other.mSize = 0;
    other.mOwnsBuffer = false;
}

// One definition per operator and pair of operand types: each is the sign of strcmp.
#define ZORVA_HIDL_STRING_COMPARISON(OP)                           \
    bool operator OP(const hidl_string& a, const hidl_string& b) { \
        return strcmp(a.c_str(), b.c_str()) OP 0;                  \
    }                                                              \
    bool operator OP(const hidl_string& a, const char* b) {        \
        return strcmp(a.c_str(), b) OP 0;                          \
    }                                                              \
    bool operator OP(const char* a, const hidl_string& b) {        \
        return strcmp(a, b.c_str()) OP 0;                          \
    }
// strcmp stops at the first NUL, so a three-byte "a\0b" equals "a" although the sizes differ. A
// plain pointer operand must not be null.
ZORVA_HIDL_STRING_COMPARISON(==)
ZORVA_HIDL_STRING_COMPARISON(!=)
ZORVA_HIDL_STRING_COMPARISON(<)
ZORVA_HIDL_STRING_COMPARISON(>)
ZORVA_HIDL_STRING_COMPARISON(<=)
ZORVA_HIDL_STRING_COMPARISON(>=)
#undef ZORVA_HIDL_STRING_COMPARISON

std::ostream& operator<<(std::ostream& os, const hidl_string& str) {
    return os << str.c_str();
}

std::string toString(const hidl_string& s) {
    return std::string("\"") + s.c_str() + "\"";
}

const size_t hidl_handle::kOffsetOfNativeHandle = offsetof(hidl_handle, mHandle);
static_assert(hidl_handle::kOffsetOfNativeHandle == 0, "peers find the handle pointer first");

hidl_handle::hidl_handle() : mHandle(nullptr), mOwnsHandle(false) {}

hidl_handle::~hidl_handle() {
    freeHandle();
}

// Borrows the handle: mOwnsHandle stays false, so the caller still has to close and delete it.
hidl_handle::hidl_handle(const native_handle_t* handle) : hidl_handle() {
    mHandle = handle;
}

hidl_handle::hidl_handle(const hidl_handle& other) : hidl_handle() {
    *this = other;
}

hidl_handle::hidl_handle(hidl_handle&& other) noexcept : hidl_handle() {
    *this = std::move(other);
}

// Deep copy: native_handle_clone duplicates the descriptors, so each copy closes its own set, even
// when the source only borrowed its handle.
hidl_handle& hidl_handle::operator=(const hidl_handle& other) {
    if (this == &other) return *this;
    // Clone first: a failed clone (no free descriptor) leaves the target empty, never half-made.
    native_handle_t* clone =
            other.mHandle != nullptr ? native_handle_clone(other.mHandle) : nullptr;
    freeHandle();
    mHandle = clone;
    mOwnsHandle = clone != nullptr;
    return *this;
}

// Closes a handle owned so far, then borrows the new one, which therefore must not be that same
// owned handle.
hidl_handle& hidl_handle::operator=(const native_handle_t* native_handle) {
    freeHandle();
    mHandle = native_handle;
    mOwnsHandle = false;
    return *this;
}

// The ownership flag travels with the pointer, so a borrowed handle stays borrowed after the move;
// a moved hidl_string makes a copy in that case.
hidl_handle& hidl_handle::operator=(hidl_handle&& other) noexcept {
    if (this == &other) return *this;
    freeHandle();
    mHandle = other.mHandle;
    mOwnsHandle = other.mOwnsHandle;
    other.mHandle = nullptr;
    other.mOwnsHandle = false;
    return *this;
}

// With shouldOwn the descriptors and the struct are released by freeHandle later, so the caller
// must not release them too. A null handle is never marked as owned.
void hidl_handle::setTo(native_handle_t* handle, bool shouldOwn) {
    freeHandle();
    mHandle = handle;
    mOwnsHandle = shouldOwn && handle != nullptr;
}

const native_handle_t* hidl_handle::operator->() const {
    return mHandle;
}

hidl_handle::operator const native_handle_t*() const {
    return mHandle;
}

const native_handle_t* hidl_handle::getNativeHandle() const {
    return mHandle;
}

void hidl_handle::freeHandle() {
    if (mOwnsHandle && mHandle != nullptr) {
        native_handle_t* handle =
                const_cast<native_handle_t*>(static_cast<const native_handle_t*>(mHandle));
        // Close before delete: the descriptor numbers are read from the struct that
        // native_handle_delete frees.
        native_handle_close(handle);
        native_handle_delete(handle);
    }
    mHandle = nullptr;
    mOwnsHandle = false;
}

}  // namespace android::hardware
