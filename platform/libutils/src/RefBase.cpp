// SPDX-License-Identifier: Apache-2.0
#include <utils/RefBase.h>

#include <log/log.h>

#include <atomic>

namespace android {

namespace {
// A strong count that was never incremented: lets the first incStrong run onFirstRef once, and
// lets an object that was only ever weakly referenced be deleted with its last weak reference.
constexpr int32_t INITIAL_STRONG_VALUE = 1 << 28;
}  // namespace

class RefBase::weakref_impl : public RefBase::weakref_type {
public:
    explicit weakref_impl(RefBase* base)
        : mStrong(INITIAL_STRONG_VALUE), mWeak(0), mBase(base), mFlags(OBJECT_LIFETIME_STRONG) {}

    std::atomic<int32_t> mStrong;
    std::atomic<int32_t> mWeak;
    RefBase* const mBase;
    std::atomic<int32_t> mFlags;
};

void RefBase::incStrong(const void* id) const {
    weakref_impl* const refs = mRefs;
    refs->incWeak(id);
    const int32_t c = refs->mStrong.fetch_add(1, std::memory_order_relaxed);
    if (c != INITIAL_STRONG_VALUE) {
        LOG_ALWAYS_FATAL_IF(c <= 0, "incStrong() called on %p after last strong ref", refs);
        return;
    }
    refs->mStrong.fetch_sub(INITIAL_STRONG_VALUE, std::memory_order_relaxed);
    refs->mBase->onFirstRef();
}

void RefBase::decStrong(const void* id) const {
    weakref_impl* const refs = mRefs;
    // acq_rel rather than a release plus a fence: the same ordering, and visible to TSan.
    const int32_t c = refs->mStrong.fetch_sub(1, std::memory_order_acq_rel);
    LOG_ALWAYS_FATAL_IF(c <= 0 || c == INITIAL_STRONG_VALUE, "decStrong() on %p too many times",
                        refs);
    if (c == 1) {
        refs->mBase->onLastStrongRef(id);
        if ((refs->mFlags.load(std::memory_order_relaxed) & OBJECT_LIFETIME_MASK) ==
            OBJECT_LIFETIME_STRONG) {
            delete this;
        }
    }
    // The object may be gone now, but the count block lives until the last weak reference.
    refs->decWeak(id);
}

void RefBase::forceIncStrong(const void* id) const {
    weakref_impl* const refs = mRefs;
    refs->incWeak(id);
    const int32_t c = refs->mStrong.fetch_add(1, std::memory_order_relaxed);
    if (c == INITIAL_STRONG_VALUE) {
        refs->mStrong.fetch_sub(INITIAL_STRONG_VALUE, std::memory_order_relaxed);
        refs->mBase->onFirstRef();
    } else if (c == 0) {
        refs->mBase->onFirstRef();
    }
}

int32_t RefBase::getStrongCount() const {
    return mRefs->mStrong.load(std::memory_order_relaxed);
}

RefBase* RefBase::weakref_type::refBase() const {
    return static_cast<const weakref_impl*>(this)->mBase;
}

void RefBase::weakref_type::incWeak(const void*) {
    weakref_impl* const impl = static_cast<weakref_impl*>(this);
    const int32_t c = impl->mWeak.fetch_add(1, std::memory_order_relaxed);
    LOG_ALWAYS_FATAL_IF(c < 0, "incWeak called on %p after last weak ref", this);
}

void RefBase::weakref_type::decWeak(const void* id) {
    weakref_impl* const impl = static_cast<weakref_impl*>(this);
    const int32_t c = impl->mWeak.fetch_sub(1, std::memory_order_acq_rel);
    LOG_ALWAYS_FATAL_IF(c <= 0, "decWeak called on %p too many times", this);
    if (c != 1) return;

    const int32_t flags = impl->mFlags.load(std::memory_order_relaxed);
    if ((flags & OBJECT_LIFETIME_MASK) == OBJECT_LIFETIME_STRONG) {
        if (impl->mStrong.load(std::memory_order_relaxed) == INITIAL_STRONG_VALUE) {
            // Never strongly referenced: the last weak reference owns the object.
            delete impl->mBase;
        } else {
            delete impl;
        }
    } else {
        impl->mBase->onLastWeakRef(id);
        delete impl->mBase;
    }
}

bool RefBase::weakref_type::attemptIncStrong(const void* id) {
    incWeak(id);
    weakref_impl* const impl = static_cast<weakref_impl*>(this);
    int32_t c = impl->mStrong.load(std::memory_order_relaxed);

    while (c > 0 && c != INITIAL_STRONG_VALUE) {
        if (impl->mStrong.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) break;
    }

    if (c <= 0 || c == INITIAL_STRONG_VALUE) {
        const int32_t flags = impl->mFlags.load(std::memory_order_relaxed);
        if ((flags & OBJECT_LIFETIME_MASK) == OBJECT_LIFETIME_STRONG) {
            // A count that reached zero is never revived: the object is being destroyed.
            if (c <= 0) {
                decWeak(id);
                return false;
            }
            while (c > 0) {
                if (impl->mStrong.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) break;
            }
            if (c <= 0) {
                decWeak(id);
                return false;
            }
        } else {
            if (!impl->mBase->onIncStrongAttempted(FIRST_INC_STRONG, id)) {
                decWeak(id);
                return false;
            }
            c = impl->mStrong.fetch_add(1, std::memory_order_relaxed);
            // Another thread revived it meanwhile: the object was told of one revival too many.
            if (c != 0 && c != INITIAL_STRONG_VALUE) impl->mBase->onLastStrongRef(id);
        }
    }

    if (c == INITIAL_STRONG_VALUE) {
        impl->mStrong.fetch_sub(INITIAL_STRONG_VALUE, std::memory_order_relaxed);
        impl->mBase->onFirstRef();
    }
    return true;
}

bool RefBase::weakref_type::attemptIncWeak(const void*) {
    weakref_impl* const impl = static_cast<weakref_impl*>(this);
    int32_t c = impl->mWeak.load(std::memory_order_relaxed);
    while (c > 0) {
        if (impl->mWeak.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) return true;
    }
    return false;
}

int32_t RefBase::weakref_type::getWeakCount() const {
    return static_cast<const weakref_impl*>(this)->mWeak.load(std::memory_order_relaxed);
}

RefBase::weakref_type* RefBase::createWeak(const void* id) const {
    mRefs->incWeak(id);
    return mRefs;
}

RefBase::weakref_type* RefBase::getWeakRefs() const {
    return mRefs;
}

RefBase::RefBase() : mRefs(new weakref_impl(this)) {}

RefBase::~RefBase() {
    const int32_t flags = mRefs->mFlags.load(std::memory_order_relaxed);
    if ((flags & OBJECT_LIFETIME_MASK) == OBJECT_LIFETIME_WEAK) {
        if (mRefs->mWeak.load(std::memory_order_relaxed) == 0) delete mRefs;
    } else if (mRefs->mStrong.load(std::memory_order_relaxed) == INITIAL_STRONG_VALUE) {
        // Destroyed without ever being strongly referenced (on the stack, or by the last weak
        // reference): nobody else will free the count block unless weak references remain.
        if (mRefs->mWeak.load(std::memory_order_relaxed) == 0) delete mRefs;
    }
}

void RefBase::extendObjectLifetime(int32_t mode) {
    mRefs->mFlags.fetch_or(mode, std::memory_order_relaxed);
}

void RefBase::onFirstRef() {}

void RefBase::onLastStrongRef(const void*) {}

bool RefBase::onIncStrongAttempted(uint32_t flags, const void*) {
    return (flags & FIRST_INC_STRONG) != 0;
}

void RefBase::onLastWeakRef(const void*) {}

}  // namespace android
