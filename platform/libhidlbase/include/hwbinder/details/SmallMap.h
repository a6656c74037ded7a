// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

#include <map>
#include <memory>
#include <utility>

namespace android::hardware::details {

// A map for the handful of entries a typical parcel read records: the first N live inline, so
// a small parcel reads without a heap allocation; the rest go to a balanced tree, so a parcel
// with many items costs O(N + log n) per lookup. Entries never move once added, so a pointer
// to a value stays valid until clear().
template <typename K, typename V, size_t N>
class SmallMap {
public:
    V* find(const K& key) {
        for (size_t i = 0; i < mCount; ++i) {
            if (mInline[i].key == key) return &mInline[i].value;
        }
        if (mSpill == nullptr) return nullptr;
        auto found = mSpill->find(key);
        return found == mSpill->end() ? nullptr : &found->second;
    }

    // Adds the entry when the key is absent; answers the entry kept and whether it is new.
    std::pair<V*, bool> emplace(const K& key, V value) {
        if (V* known = find(key)) return {known, false};
        if (mCount < N) {
            mInline[mCount].key = key;
            mInline[mCount].value = std::move(value);
            return {&mInline[mCount++].value, true};
        }
        if (mSpill == nullptr) mSpill = std::make_unique<std::map<K, V>>();
        return {&mSpill->emplace(key, std::move(value)).first->second, true};
    }

    bool empty() const { return mCount == 0; }

    void clear() {
        for (size_t i = 0; i < mCount; ++i) mInline[i].value = V{};
        mCount = 0;
        mSpill.reset();
    }

private:
    // Left uninitialised until used: every parcel carries these, most never fill them.
    struct Entry {
        K key;
        V value;
    };
    Entry mInline[N];
    size_t mCount = 0;
    // Made only when the inline entries are full: most parcels never pay for a tree.
    std::unique_ptr<std::map<K, V>> mSpill;
};

}  // namespace android::hardware::details
