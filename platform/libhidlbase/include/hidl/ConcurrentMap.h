// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <map>
#include <mutex>
#include <utility>

namespace android::hardware::details {

// A map whose every operation holds its own mutex.
template <typename K, typename V>
class ConcurrentMap {
public:
    using size_type = typename std::map<K, V>::size_type;

    void set(K&& k, V&& v) {
        std::unique_lock<std::mutex> lock(mMutex);
        mMap[std::forward<K>(k)] = std::forward<V>(v);
    }

    // The value under k, or def when there is none.
    V get(const K& k, const V& def = {}) const {
        std::unique_lock<std::mutex> lock(mMutex);
        auto it = mMap.find(k);
        return it == mMap.end() ? def : it->second;
    }

    size_type erase(const K& k) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mMap.erase(k);
    }

    // Erases the entry of k only while it still holds v.
    size_type eraseIfEqual(const K& k, const V& v) {
        std::unique_lock<std::mutex> lock(mMutex);
        auto it = mMap.find(k);
        if (it == mMap.end() || !(it->second == v)) return 0;
        mMap.erase(it);
        return 1;
    }

    // For a find-then-set that must not race: lock(), getLocked/setLocked, unlock().
    void lock() { mMutex.lock(); }
    void unlock() { mMutex.unlock(); }
    void setLocked(K&& k, V&& v) { mMap[std::forward<K>(k)] = std::forward<V>(v); }
    const V& getLocked(const K& k, const V& def) const {
        auto it = mMap.find(k);
        return it == mMap.end() ? def : it->second;
    }

private:
    mutable std::mutex mMutex;
    std::map<K, V> mMap;
};

}  // namespace android::hardware::details
