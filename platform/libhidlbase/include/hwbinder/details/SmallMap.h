// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

#include <map>
#include <new>
#include <type_traits>
#include <utility>

namespace android::hardware::details {

// A map for the handful of entries a typical parcel read records: the first N live inline, so
// a small parcel reads without a heap allocation; the rest go to a balanced tree, so a parcel
// with many items costs O(N + log n) per lookup. The tree is the owner's, asked for when the
// inline entries are full and emptied with the owner: the map frees nothing, so undoing it
// costs nothing. Entries never move once added, so a pointer to a value stays valid until
// clear(). Keys and values are plain: nothing of the inline room is touched until an entry is
// added there.
template <typename K, typename V, size_t N>
class SmallMap {
    static_assert(std::is_trivially_destructible_v<K> && std::is_trivially_destructible_v<V>,
                  "inline entries are never destroyed");

public:
    using Spill = std::map<K, V>;

    V* find(const K& key) {
        for (size_t i = 0; i < mCount; ++i) {
            if (entry(i).key == key) return &entry(i).value;
        }
        if (mSpill == nullptr) return nullptr;
        auto found = mSpill->find(key);
        return found == mSpill->end() ? nullptr : &found->second;
    }

    // Adds the entry when the key is absent; answers the entry kept and whether it is new.
    // spill() answers the owner's tree (a Spill*), asked for once the inline entries are full.
    template <typename SpillOf>
    std::pair<V*, bool> emplace(const K& key, V value, SpillOf spill) {
        if (V* known = find(key)) return {known, false};
        return {insertNew(key, std::move(value), spill), true};
    }

    // Adds an entry whose key find() has just not found.
    template <typename SpillOf>
    V* insertNew(const K& key, V value, SpillOf spill) {
        if (mCount < N) {
            Entry* added = new (&mInline[mCount++]) Entry{key, std::move(value)};
            return &added->value;
        }
        if (mSpill == nullptr) mSpill = spill();
        return &mSpill->emplace(key, std::move(value)).first->second;
    }

    bool empty() const { return mCount == 0; }

    // Empties it; its owner empties the tree.
    void clear() {
        mCount = 0;
        mSpill = nullptr;
    }

private:
    struct Entry {
        K key;
        V value;
    };
    Entry& entry(size_t i) { return *std::launder(reinterpret_cast<Entry*>(&mInline[i])); }

    // Left uninitialised until used: every parcel carries these, most never fill them.
    std::aligned_storage_t<sizeof(Entry), alignof(Entry)> mInline[N];
    size_t mCount = 0;
    // The owner's, asked for only when the inline entries are full: most parcels never pay for
    // a tree.
    Spill* mSpill = nullptr;
};

}  // namespace android::hardware::details
