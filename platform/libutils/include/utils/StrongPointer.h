// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

#include <functional>
#include <type_traits>

namespace android {

// A smart pointer that keeps its count inside the object it points to, through incStrong and
// decStrong. Copies and raw pointers add a reference, moves hand one over, and the destructor or
// clear() drops it. Most assignments go through reset(), which orders the two count changes;
// wp::promote() comes in through adopt() with a reference already counted.
template <typename T>
class wp;

// Strong reference to a RefBase (or LightRefBase-like) object: incStrong on copy, decStrong on
// drop.
template <typename T>
class sp {
public:
    sp() : mPtr(nullptr) {}
    sp(std::nullptr_t) : mPtr(nullptr) {}
    // The count lives in the object, so wrapping the same raw pointer twice gives two valid
    // references to one count.
    sp(T* other) : mPtr(other) {
        if (mPtr != nullptr) mPtr->incStrong(this);
    }
    sp(const sp<T>& other) : mPtr(other.mPtr) {
        if (mPtr != nullptr) mPtr->incStrong(this);
    }
    // The reference changes hands without touching the count; nulling other keeps its destructor
    // from dropping it.
    sp(sp<T>&& other) noexcept : mPtr(other.mPtr) { other.mPtr = nullptr; }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    sp(U* other) : mPtr(other) {
        if (mPtr != nullptr) mPtr->incStrong(this);
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    sp(const sp<U>& other) : mPtr(other.mPtr) {
        if (mPtr != nullptr) mPtr->incStrong(this);
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    sp(sp<U>&& other) noexcept : mPtr(other.mPtr) {
        other.mPtr = nullptr;
    }
    ~sp() {
        if (mPtr != nullptr) mPtr->decStrong(this);
    }

    sp& operator=(const sp<T>& other) { return reset(other.mPtr); }
    sp& operator=(sp<T>&& other) noexcept {
        // Without this check a self-move would null mPtr and then drop the reference it held.
        if (this == &other) return *this;
        T* old = mPtr;
        mPtr = other.mPtr;
        other.mPtr = nullptr;
        // Dropped last, because this may destroy the old object, and code run by its destructor
        // must find this pointer already updated.
        if (old != nullptr) old->decStrong(this);
        return *this;
    }
    sp& operator=(T* other) { return reset(other); }
    sp& operator=(std::nullptr_t) {
        clear();
        return *this;
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    sp& operator=(const sp<U>& other) {
        return reset(other.mPtr);
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    sp& operator=(U* other) {
        return reset(other);
    }

    void clear() {
        T* old = mPtr;
        // Nulled before the drop, so a destructor that gets back here finds null and cannot drop
        // the same reference twice.
        mPtr = nullptr;
        if (old != nullptr) old->decStrong(this);
    }

    T& operator*() const { return *mPtr; }
    T* operator->() const { return mPtr; }
    T* get() const { return mPtr; }

    // Only the comparisons the platform has: no implicit conversion to bool.
    template <typename U>
    bool operator==(const sp<U>& o) const {
        return mPtr == o.get();
    }
    template <typename U>
    bool operator!=(const sp<U>& o) const {
        return mPtr != o.get();
    }
    template <typename U>
    bool operator<(const sp<U>& o) const {
        return mPtr < o.get();
    }
    template <typename U>
    bool operator==(const U* o) const {
        return mPtr == o;
    }
    template <typename U>
    bool operator!=(const U* o) const {
        return mPtr != o;
    }
    bool operator==(std::nullptr_t) const { return mPtr == nullptr; }
    bool operator!=(std::nullptr_t) const { return mPtr != nullptr; }

private:
    // The converting constructors and assignments read mPtr of an sp of another type.
    template <typename Y>
    friend class sp;
    template <typename Y>
    friend class wp;

    // Take the new reference before dropping the old one: the old object may own the new one.
    sp& reset(T* other) {
        // This order also covers self-assignment: a count of 1 goes to 2 and back to 1, never
        // reaching zero.
        if (other != nullptr) other->incStrong(this);
        T* old = mPtr;
        mPtr = other;
        if (old != nullptr) old->decStrong(this);
        return *this;
    }

    // Adopts a strong reference that the caller already holds (used by wp::promote).
    void adopt(T* ptr) { mPtr = ptr; }

    T* mPtr;
};

template <typename T>
bool operator==(std::nullptr_t, const sp<T>& p) {
    return p == nullptr;
}
template <typename T>
bool operator!=(std::nullptr_t, const sp<T>& p) {
    return p != nullptr;
}

}  // namespace android

namespace std {
// Hashes the address, as == compares it, so two references to one object are the same key in an
// unordered container.
template <typename T>
struct hash<android::sp<T>> {
    size_t operator()(const android::sp<T>& p) const { return std::hash<T*>()(p.get()); }
};
}  // namespace std
