#pragma once

#include <hwbinder/Binder.h>
#include <stdint.h>
#include <utils/Errors.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace android::hardware::details {

// The local objects other processes may hold. An object stays here (and alive) while any peer
// connection holds a count on it or a reference to it is in flight; id 0 is the context
// object, which stays for good.
class ExportTable {
public:
    static ExportTable& instance();

    // Counts one more reference in flight (we are writing it into an outgoing message).
    status_t exportForTransfer(const sp<BHwBinder>& object, uint64_t* id);
    void setContextObject(const sp<BHwBinder>& object);

    sp<BHwBinder> lookup(uint64_t id);
    // A reference to one of our own objects came back: its in-flight count ends here.
    sp<BHwBinder> takeBack(uint64_t id);

    // What peers tell us, keyed by the connection it arrived on.
    status_t acquire(uint64_t id);
    void take(uint64_t serial, uint64_t id);
    void drop(uint64_t id);
    void release(uint64_t serial, uint64_t id);
    void dropConnection(uint64_t serial);

    // Lets in-flight references that nobody took over in time go.
    void sweep();

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        sp<BHwBinder> object;
        uint64_t held = 0;      // counts held by peer connections
        uint64_t inFlight = 0;  // references written but not yet taken over
    };

    status_t addInFlightLocked(uint64_t id);
    bool endInFlightLocked(uint64_t id);
    void settleLocked(uint64_t id, std::vector<sp<BHwBinder>>* dying);

    std::mutex mLock;
    uint64_t mNextId = 1;
    std::map<uint64_t, Entry> mEntries;
    std::map<const BHwBinder*, uint64_t> mIds;
    std::map<uint64_t, std::map<uint64_t, uint64_t>> mHeld;  // serial -> id -> count
    std::deque<std::pair<Clock::time_point, uint64_t>> mInFlight;
};

}  // namespace android::hardware::details
