// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Binder.h>
#include <stdint.h>
#include <sys/types.h>
#include <utils/Errors.h>

#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "transport/connection/Connection.h"

namespace android::hardware::details {

// The local objects other processes may hold. An object stays here (and alive) while any peer
// connection holds a count on it or a reference to it is in flight; id 0 is the context
// object, which stays for good.
//
// Every count belongs to a peer process, which the kernel names (SO_PEERCRED): a reference in
// flight to the process it was sent to, a held count to the connection it was taken on. Only
// that process may take over or give back what was sent to it, and a peer may forward (acquire)
// or call only what it was given. Each process has its own quota of references in flight kept on
// its behalf: those on their way to it (written by us, or forwarded to it by the service
// manager, which answers its look-ups) and those it forwards to others itself. One at its quota
// is refused while the others go on, and what was on its way to a process that is gone expires
// at the next sweep.
class ExportTable : public ConnectionObserver {
public:
    // Counts one more reference in flight to recipient (we are writing it into a message to
    // that process; the process has an endpoint by then). NO_MEMORY when the recipient is at its
    // quota.
    status_t exportForTransfer(const sp<BHwBinder>& object, pid_t recipient, uint64_t* id);
    void setContextObject(const sp<BHwBinder>& object);

    sp<BHwBinder> lookup(uint64_t id);
    // The object a transaction of peer names, when that peer may call it: the context object,
    // or an object it holds or that is on its way to it. Null otherwise.
    sp<BHwBinder> callTarget(pid_t peer, uint64_t id);
    // A reference to one of our own objects came back to us: the count in flight to us ends
    // here. Null when none was on its way.
    sp<BHwBinder> takeBack(uint64_t id);

    // What peers tell us. BAD_VALUE: the id was not sent to (or held by) that peer, which is a
    // breach of the protocol.
    // acquire: peer forwards its reference to recipient. brokered: the peer is the service
    // manager, which forwards on the recipient's behalf (the recipient looked the object up), so
    // the recipient's quota pays; any other forwarder pays itself, so that nobody can fill
    // another's quota or make us keep references for processes that do not exist. NO_MEMORY at
    // the quota.
    status_t acquire(pid_t peer, pid_t recipient, uint64_t id, bool brokered);
    status_t take(uint64_t serial, pid_t peer, uint64_t id);
    status_t drop(pid_t peer, uint64_t id);
    status_t release(uint64_t serial, uint64_t id);
    void dropConnection(uint64_t serial);
    void connectionClosed(uint64_t serial) override { dropConnection(serial); }

    // Lets in-flight references go that nobody took over by now, or whose recipient is gone.
    void sweep(std::chrono::steady_clock::time_point now);

    // References to id on their way to recipient; the context object counts as always there.
    size_t inFlightTo(pid_t recipient, uint64_t id);
    // References in flight that peer made us keep (for tests and the quota).
    size_t inFlightChargedTo(pid_t peer);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        sp<BHwBinder> object;
        uint64_t held = 0;      // counts held by peer connections
        uint64_t inFlight = 0;  // references written but not yet taken over
    };
    struct InFlight {
        Clock::time_point expiry;
        uint64_t id;
        pid_t recipient;  // who may take it over or give it back
        pid_t charged;    // whose quota it counts against
    };
    struct Holder {
        pid_t pid;
        std::map<uint64_t, uint64_t> counts;  // id -> count
    };
    using InFlightList = std::list<InFlight>;

    status_t addInFlightLocked(uint64_t id, pid_t recipient, pid_t charged);
    bool endInFlightLocked(pid_t recipient, uint64_t id);
    void eraseInFlightLocked(InFlightList::iterator record);
    bool mayUseLocked(pid_t peer, uint64_t id);
    void settleLocked(uint64_t id, std::vector<sp<BHwBinder>>* dying);
    // Ends every reference on its way to recipient.
    void expireRecipientLocked(pid_t recipient, std::vector<sp<BHwBinder>>* dying);

    std::mutex mLock;
    uint64_t mNextId = 1;
    std::map<uint64_t, Entry> mEntries;
    std::map<const BHwBinder*, uint64_t> mIds;
    std::map<uint64_t, Holder> mHeld;                            // by connection serial
    std::map<std::pair<pid_t, uint64_t>, uint64_t> mHeldByPeer;  // (pid, id) -> count
    InFlightList mInFlight;                                      // oldest first
    std::multimap<std::pair<pid_t, uint64_t>, InFlightList::iterator> mInFlightTo;
    std::map<pid_t, size_t> mCharged;
    std::map<pid_t, size_t> mRecipients;  // references on their way to each process
};

}  // namespace android::hardware::details
