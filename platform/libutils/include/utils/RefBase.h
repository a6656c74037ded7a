// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <utils/StrongPointer.h>

namespace android {

// Intrusive reference counting with strong and weak counts. The object dies with its last strong
// reference (or, with OBJECT_LIFETIME_WEAK, its last weak one); the count block outlives it for as
// long as weak references exist, so a wp can always ask whether its object is still there.
class RefBase {
public:
    void incStrong(const void* id) const;
    void decStrong(const void* id) const;
    // Takes a strong reference even on an object whose strong count already fell to zero.
    void forceIncStrong(const void* id) const;
    int32_t getStrongCount() const;

    class weakref_type {
    public:
        RefBase* refBase() const;
        void incWeak(const void* id);
        void decWeak(const void* id);
        // Promotes to a strong reference; never revives an object whose strong count reached zero.
        bool attemptIncStrong(const void* id);
        bool attemptIncWeak(const void* id);
        int32_t getWeakCount() const;
    };

    weakref_type* createWeak(const void* id) const;
    weakref_type* getWeakRefs() const;

protected:
    RefBase();
    virtual ~RefBase();

    enum {
        OBJECT_LIFETIME_STRONG = 0x0000,
        OBJECT_LIFETIME_WEAK = 0x0001,
        OBJECT_LIFETIME_MASK = 0x0001,
    };
    void extendObjectLifetime(int32_t mode);

    enum { FIRST_INC_STRONG = 0x0001 };

    virtual void onFirstRef();
    virtual void onLastStrongRef(const void* id);
    // Asked when a weak reference tries to promote after the strong count fell to zero (only for
    // OBJECT_LIFETIME_WEAK objects); answering true revives the object.
    virtual bool onIncStrongAttempted(uint32_t flags, const void* id);
    virtual void onLastWeakRef(const void* id);

private:
    friend class weakref_type;
    class weakref_impl;

    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;

    weakref_impl* const mRefs;
};

// Weak reference: keeps the count block alive, not the object; promote() answers a strong reference
// or null once the object is gone.
template <typename T>
class wp {
public:
    typedef typename RefBase::weakref_type weakref_type;

    wp() : mPtr(nullptr), mRefs(nullptr) {}
    wp(std::nullptr_t) : wp() {}
    wp(T* other) : mPtr(other), mRefs(other != nullptr ? other->createWeak(this) : nullptr) {}
    wp(const wp<T>& other) : mPtr(other.mPtr), mRefs(other.mRefs) {
        if (mPtr != nullptr) mRefs->incWeak(this);
    }
    wp(const sp<T>& other) : wp(other.get()) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    wp(U* other) : wp(static_cast<T*>(other)) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    wp(const sp<U>& other) : wp(static_cast<T*>(other.get())) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    wp(const wp<U>& other) : mPtr(other.mPtr), mRefs(other.mRefs) {
        if (mPtr != nullptr) mRefs->incWeak(this);
    }
    ~wp() {
        if (mPtr != nullptr) mRefs->decWeak(this);
    }

    wp& operator=(const wp<T>& other) {
        weakref_type* otherRefs = other.mPtr != nullptr ? other.mRefs : nullptr;
        if (otherRefs != nullptr) otherRefs->incWeak(this);
        if (mPtr != nullptr) mRefs->decWeak(this);
        mPtr = other.mPtr;
        mRefs = otherRefs;
        return *this;
    }
    wp& operator=(T* other) { return *this = wp<T>(other); }
    wp& operator=(const sp<T>& other) { return *this = wp<T>(other); }
    wp& operator=(std::nullptr_t) {
        clear();
        return *this;
    }

    sp<T> promote() const {
        sp<T> result;
        if (mPtr != nullptr && mRefs->attemptIncStrong(&result)) result.adopt(mPtr);
        return result;
    }

    void clear() {
        if (mPtr != nullptr) {
            mRefs->decWeak(this);
            mPtr = nullptr;
            mRefs = nullptr;
        }
    }

    T* unsafe_get() const { return mPtr; }
    weakref_type* get_refs() const { return mRefs; }

    bool operator==(const wp<T>& o) const { return mPtr == o.mPtr && mRefs == o.mRefs; }
    bool operator!=(const wp<T>& o) const { return !(*this == o); }
    bool operator<(const wp<T>& o) const { return mPtr < o.mPtr; }
    bool operator==(const T* o) const { return mPtr == o; }
    bool operator!=(const T* o) const { return mPtr != o; }
    bool operator==(std::nullptr_t) const { return mPtr == nullptr; }
    bool operator!=(std::nullptr_t) const { return mPtr != nullptr; }

private:
    template <typename Y>
    friend class wp;

    T* mPtr;
    weakref_type* mRefs;
};

}  // namespace android
