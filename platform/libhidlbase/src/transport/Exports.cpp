/*
 * Keeps local objects alive while other processes may still reach them, by counting references.
 * Exporting or acquiring starts an in-flight count with an expiry; a take turns it into a count
 * held under the connection's serial, while a drop, a return home or the sweep ends it. Held
 * counts end by release or with their connection. Once both counts of an entry are zero, settling
 * removes it. One mutex guards all four containers, which must change together.
 */
#include "Exports.h"

#include <algorithm>

#include "Limits.h"
#include "Server.h"

namespace android::hardware::details {

ExportTable& ExportTable::instance() {
    // Never destroyed: connections of exiting threads still report to it.
    static ExportTable* table = new ExportTable();
    return *table;
}

// The id must already have an entry, since indexing the map would otherwise create one without an
// object.
status_t ExportTable::addInFlightLocked(uint64_t id) {
    if (mInFlight.size() >= kMaxInFlight) return NO_MEMORY;
    mEntries[id].inFlight++;
    mInFlight.emplace_back(Clock::now() + std::chrono::seconds(kInFlightExpirySeconds), id);
    return OK;
}

bool ExportTable::endInFlightLocked(uint64_t id) {
    auto entry = mEntries.find(id);
    if (entry == mEntries.end() || entry->second.inFlight == 0) return false;
    entry->second.inFlight--;
    // References to one id are interchangeable, so the oldest record goes: with two for id 7
    // expiring at 10 s and 12 s, the 12 s one stays.
    auto it = std::find_if(mInFlight.begin(), mInFlight.end(),
                           [id](const auto& pending) { return pending.second == id; });
    if (it != mInFlight.end()) mInFlight.erase(it);
    return true;
}

void ExportTable::settleLocked(uint64_t id, std::vector<sp<BHwBinder>>* dying) {
    auto entry = mEntries.find(id);
    if (id == 0 || entry == mEntries.end() || entry->second.held || entry->second.inFlight) {
        return;
    }
    // The pointer key must be erased before the move below empties the entry's object.
    mIds.erase(entry->second.object.get());
    dying->push_back(std::move(entry->second.object));
    mEntries.erase(entry);
}

status_t ExportTable::exportForTransfer(const sp<BHwBinder>& object, uint64_t* id) {
    if (status_t err = Server::instance().ensureEndpoint(); err != OK) return err;
    std::lock_guard<std::mutex> lock(mLock);
    auto known = mIds.find(object.get());
    if (known != mIds.end()) {
        *id = known->second;
        return known->second == 0 ? OK : addInFlightLocked(*id);
    }
    // Checked before the entry is made, so a full table leaves no entry without a count behind.
    if (mInFlight.size() >= kMaxInFlight) return NO_MEMORY;
    *id = mNextId++;
    mIds[object.get()] = *id;
    mEntries[*id].object = object;
    return addInFlightLocked(*id);
}

void ExportTable::setContextObject(const sp<BHwBinder>& object) {
    std::lock_guard<std::mutex> lock(mLock);
    mIds[object.get()] = 0;
    mEntries[0].object = object;
}

sp<BHwBinder> ExportTable::lookup(uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto entry = mEntries.find(id);
    return entry == mEntries.end() ? nullptr : entry->second.object;
}

sp<BHwBinder> ExportTable::takeBack(uint64_t id) {
    // Declared before the lock and so destroyed after it: an object's last reference is let go
    // with the mutex free.
    std::vector<sp<BHwBinder>> dying;
    std::lock_guard<std::mutex> lock(mLock);
    auto entry = mEntries.find(id);
    if (entry == mEntries.end()) return nullptr;
    sp<BHwBinder> object = entry->second.object;
    if (id != 0 && endInFlightLocked(id)) settleLocked(id, &dying);
    return object;
}

status_t ExportTable::acquire(uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    if (id == 0) return mEntries.count(0) ? OK : NAME_NOT_FOUND;
    if (!mEntries.count(id)) return NAME_NOT_FOUND;
    return addInFlightLocked(id);
}

void ExportTable::take(uint64_t serial, uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto entry = mEntries.find(id);
    if (id == 0 || entry == mEntries.end()) return;
    // A reader that comes after the expiry still gets its count while the object lives.
    endInFlightLocked(id);
    entry->second.held++;
    mHeld[serial][id]++;
}

void ExportTable::drop(uint64_t id) {
    std::vector<sp<BHwBinder>> dying;
    std::lock_guard<std::mutex> lock(mLock);
    if (id != 0 && endInFlightLocked(id)) settleLocked(id, &dying);
}

void ExportTable::release(uint64_t serial, uint64_t id) {
    std::vector<sp<BHwBinder>> dying;
    std::lock_guard<std::mutex> lock(mLock);
    auto peer = mHeld.find(serial);
    if (peer == mHeld.end()) return;
    auto count = peer->second.find(id);
    if (count == peer->second.end()) return;
    if (--count->second == 0) peer->second.erase(count);
    if (peer->second.empty()) mHeld.erase(peer);
    // The entry still exists, because a nonzero held count keeps settling from erasing it.
    mEntries[id].held--;
    settleLocked(id, &dying);
}

void ExportTable::dropConnection(uint64_t serial) {
    std::vector<sp<BHwBinder>> dying;
    std::lock_guard<std::mutex> lock(mLock);
    auto peer = mHeld.find(serial);
    if (peer == mHeld.end()) return;
    for (const auto& [id, count] : peer->second) {
        // All of the connection's counts go at once: if 3 are held and this peer had 2, 1 remains
        // and the object stays.
        mEntries[id].held -= count;
        settleLocked(id, &dying);
    }
    mHeld.erase(peer);
}

void ExportTable::sweep() {
    std::vector<sp<BHwBinder>> dying;
    std::lock_guard<std::mutex> lock(mLock);
    Clock::time_point now = Clock::now();
    // Every record gets the same delay under the lock, so the queue is in expiry order and the
    // scan can stop at the first unexpired one.
    while (!mInFlight.empty() && mInFlight.front().first <= now) {
        uint64_t id = mInFlight.front().second;
        mInFlight.pop_front();
        mEntries[id].inFlight--;
        settleLocked(id, &dying);
    }
}

}  // namespace android::hardware::details
