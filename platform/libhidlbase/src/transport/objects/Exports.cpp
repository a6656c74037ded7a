// SPDX-License-Identifier: Apache-2.0
#include "Exports.h"

#include <hwbinder/ProcessLiveness.h>
#include <unistd.h>

#include "Limits.h"

namespace android::hardware::details {

// Decides how long local objects stay reachable for other processes. exportForTransfer gives an
// object an id and records a reference in flight; take turns such a record into a count held by a
// connection, while drop, takeBack and sweep end it, and release and dropConnection lower held
// counts. Whatever may have ended an object's last count calls settleLocked, which removes the
// entry. Methods named Locked need mLock held. Callers declare dying before the lock guard, so the
// objects in it are let go of after the mutex is unlocked and their destructors may use this
// table.
status_t ExportTable::addInFlightLocked(uint64_t id, pid_t recipient, pid_t charged) {
    size_t& count = mCharged[charged];
    // Checked before any record changes, so a refusal leaves nothing to undo.
    if (count >= kMaxInFlightPerPeer) return NO_MEMORY;
    ++count;
    mEntries[id].inFlight++;
    // Each record gets the same lifetime, so appending keeps the list in order of expiry and sweep
    // can stop at the first record still valid.
    auto record = mInFlight.insert(
            mInFlight.end(),
            {Clock::now() + std::chrono::seconds(kInFlightExpirySeconds), id, recipient, charged});
    mInFlightTo.emplace(std::make_pair(recipient, id), record);
    ++mRecipients[recipient];
    return OK;
}

// Takes one record out of the list, the index and the tallies together. The entry itself stays
// even at zero counts; the caller either settles it or, as take does, raises held.
void ExportTable::eraseInFlightLocked(InFlightList::iterator record) {
    auto range = mInFlightTo.equal_range(std::make_pair(record->recipient, record->id));
    for (auto it = range.first; it != range.second; ++it) {
        // The same id may be on its way to the same process several times, so the key alone does
        // not identify the record.
        if (it->second == record) {
            mInFlightTo.erase(it);
            break;
        }
    }
    auto charged = mCharged.find(record->charged);
    if (charged != mCharged.end() && --charged->second == 0) mCharged.erase(charged);
    auto recipient = mRecipients.find(record->recipient);
    if (recipient != mRecipients.end() && --recipient->second == 0) mRecipients.erase(recipient);
    mEntries[record->id].inFlight--;
    // Last, because the lines above still read the record's fields.
    mInFlight.erase(record);
}

// Ends one reference, not all: after id 5 was sent twice to process 300, a first take or drop
// leaves the second in flight.
bool ExportTable::endInFlightLocked(pid_t recipient, uint64_t id) {
    auto found = mInFlightTo.find(std::make_pair(recipient, id));
    if (found == mInFlightTo.end()) return false;
    eraseInFlightLocked(found->second);
    return true;
}

bool ExportTable::mayUseLocked(pid_t peer, uint64_t id) {
    if (id == 0) return mEntries.count(0) != 0;
    return mHeldByPeer.count(std::make_pair(peer, id)) != 0 ||
           mInFlightTo.count(std::make_pair(peer, id)) != 0;
}

void ExportTable::settleLocked(uint64_t id, std::vector<sp<BHwBinder>>* dying) {
    auto entry = mEntries.find(id);
    if (id == 0 || entry == mEntries.end() || entry->second.held || entry->second.inFlight) {
        return;
    }
    // mIds is keyed by raw address; a key left behind could match a new object allocated at the
    // same place.
    mIds.erase(entry->second.object.get());
    dying->push_back(std::move(entry->second.object));
    mEntries.erase(entry);
}

status_t ExportTable::exportForTransfer(const sp<BHwBinder>& object, pid_t recipient,
                                        uint64_t* id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto known = mIds.find(object.get());
    if (known != mIds.end()) {
        *id = known->second;
        // The context object is not counted, so sending it uses no quota.
        return known->second == 0 ? OK : addInFlightLocked(*id, recipient, recipient);
    }
    // Tested before an id is assigned, since an entry made for a refused transfer would have no
    // count whose end could remove it.
    if (mCharged.count(recipient) && mCharged[recipient] >= kMaxInFlightPerPeer) {
        return NO_MEMORY;
    }
    *id = mNextId++;
    mIds[object.get()] = *id;
    mEntries[*id].object = object;
    return addInFlightLocked(*id, recipient, recipient);
}

void ExportTable::setContextObject(const sp<BHwBinder>& object) {
    std::lock_guard<std::mutex> lock(mLock);
    mIds[object.get()] = 0;
    mEntries[0].object = object;
}

// Does not ask who wants the object, unlike callTarget.
sp<BHwBinder> ExportTable::lookup(uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto entry = mEntries.find(id);
    return entry == mEntries.end() ? nullptr : entry->second.object;
}

sp<BHwBinder> ExportTable::callTarget(pid_t peer, uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mayUseLocked(peer, id)) return nullptr;
    return mEntries[id].object;
}

sp<BHwBinder> ExportTable::takeBack(uint64_t id) {
    std::vector<sp<BHwBinder>> dying;
    std::lock_guard<std::mutex> lock(mLock);
    auto entry = mEntries.find(id);
    if (entry == mEntries.end()) return nullptr;
    // Copied first, because settleLocked moves the object out of the entry when this was its last
    // reference.
    sp<BHwBinder> object = entry->second.object;
    if (id == 0) return object;
    if (!endInFlightLocked(getpid(), id)) return nullptr;
    settleLocked(id, &dying);
    return object;
}

status_t ExportTable::acquire(pid_t peer, pid_t recipient, uint64_t id, bool brokered) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mayUseLocked(peer, id) || recipient <= 0) return BAD_VALUE;
    if (id == 0) return OK;
    // When process 200 forwards id 7 to 300, the record is addressed to 300 and charged to 200, or
    // to 300 if brokered.
    return addInFlightLocked(id, recipient, brokered ? recipient : peer);
}

status_t ExportTable::take(uint64_t serial, pid_t peer, uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    if (id == 0 || !endInFlightLocked(peer, id)) return BAD_VALUE;
    // Raised under the same lock that ended the flight, with no settling in between, so the object
    // is not dropped during the handover. held, the connection's count and mHeldByPeer must move
    // together.
    mEntries[id].held++;
    Holder& holder = mHeld[serial];
    holder.pid = peer;
    holder.counts[id]++;
    mHeldByPeer[std::make_pair(peer, id)]++;
    return OK;
}

status_t ExportTable::drop(pid_t peer, uint64_t id) {
    std::vector<sp<BHwBinder>> dying;
    std::lock_guard<std::mutex> lock(mLock);
    if (id == 0 || !endInFlightLocked(peer, id)) return BAD_VALUE;
    settleLocked(id, &dying);
    return OK;
}

status_t ExportTable::release(uint64_t serial, uint64_t id) {
    std::vector<sp<BHwBinder>> dying;
    std::lock_guard<std::mutex> lock(mLock);
    auto holder = mHeld.find(serial);
    if (holder == mHeld.end()) return BAD_VALUE;
    auto count = holder->second.counts.find(id);
    if (count == holder->second.counts.end()) return BAD_VALUE;
    if (--count->second == 0) holder->second.counts.erase(count);
    // The pid comes from the holder, so this has to precede its removal from mHeld.
    auto byPeer = mHeldByPeer.find(std::make_pair(holder->second.pid, id));
    if (--byPeer->second == 0) mHeldByPeer.erase(byPeer);
    if (holder->second.counts.empty()) mHeld.erase(holder);
    mEntries[id].held--;
    settleLocked(id, &dying);
    return OK;
}

void ExportTable::dropConnection(uint64_t serial) {
    std::vector<sp<BHwBinder>> dying;
    std::lock_guard<std::mutex> lock(mLock);
    auto holder = mHeld.find(serial);
    if (holder == mHeld.end()) return;
    for (const auto& [id, count] : holder->second.counts) {
        auto byPeer = mHeldByPeer.find(std::make_pair(holder->second.pid, id));
        // Connections of one process share this tally. If process 300 holds id 7 twice on one
        // connection and once on another, losing the first leaves 1, and the process may still use
        // the object.
        if ((byPeer->second -= count) == 0) mHeldByPeer.erase(byPeer);
        mEntries[id].held -= count;
        settleLocked(id, &dying);
    }
    mHeld.erase(holder);
}

void ExportTable::expireRecipientLocked(pid_t recipient, std::vector<sp<BHwBinder>>* dying) {
    // Collected first, because eraseInFlightLocked removes entries from the very index being
    // walked.
    std::vector<InFlightList::iterator> records;
    for (auto it = mInFlightTo.lower_bound(std::make_pair(recipient, uint64_t{0}));
         it != mInFlightTo.end() && it->first.first == recipient; ++it) {
        records.push_back(it->second);
    }
    for (InFlightList::iterator record : records) {
        uint64_t id = record->id;
        eraseInFlightLocked(record);
        settleLocked(id, dying);
    }
}

void ExportTable::sweep(Clock::time_point now) {
    std::vector<sp<BHwBinder>> dying;
    std::vector<pid_t> recipients;
    {
        std::lock_guard<std::mutex> lock(mLock);
        while (!mInFlight.empty() && mInFlight.front().expiry <= now) {
            uint64_t id = mInFlight.front().id;
            eraseInFlightLocked(mInFlight.begin());
            settleLocked(id, &dying);
        }
        for (const auto& [recipient, count] : mRecipients) {
            // This process is plainly alive, so it need not be asked about.
            if (recipient != getpid()) recipients.push_back(recipient);
        }
    }
    // Asked of the kernel without the lock; a process that is gone takes nothing over any more.
    std::vector<pid_t> gone;
    for (pid_t recipient : recipients) {
        if (processGone(recipient)) gone.push_back(recipient);
    }
    if (gone.empty()) return;
    std::lock_guard<std::mutex> lock(mLock);
    // The lock was released meanwhile, so the records are looked up afresh.
    for (pid_t recipient : gone) expireRecipientLocked(recipient, &dying);
}

size_t ExportTable::inFlightTo(pid_t recipient, uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    if (id == 0) return mEntries.count(0) ? SIZE_MAX : 0;
    return mInFlightTo.count(std::make_pair(recipient, id));
}

size_t ExportTable::inFlightChargedTo(pid_t peer) {
    std::lock_guard<std::mutex> lock(mLock);
    // Uses find so that asking about an unknown peer adds no empty tally.
    auto charged = mCharged.find(peer);
    return charged == mCharged.end() ? 0 : charged->second;
}

}  // namespace android::hardware::details
