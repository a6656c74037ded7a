// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Parcel.h>
#include <stdint.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "ThreadCalls.h"
#include "transport/connection/Connection.h"
#include "transport/framing/Wire.h"

namespace android::hardware::details {

// What is left of a call's time limit, which every step of the call shares: the acquires its
// references need, its send and the wait for its reply.
class CallDeadline {
public:
    // timeoutMs < 0: no limit (and no look at the clock).
    explicit CallDeadline(int timeoutMs) : mLimited(timeoutMs >= 0) {
        if (mLimited)
            mEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    // -1 without a limit, else what is left (at least 0), at most cap when cap >= 0.
    int leftMs(int cap = -1) const;

private:
    bool mLimited;
    std::chrono::steady_clock::time_point mEnd;
};

// Sends a transaction to object id of the endpoint on the thread's connections and, unless
// oneway, waits for the reply into *reply (null: read and dropped), handing any transaction the
// callee sends back meanwhile to the thread's nested sink. The thread's call time limit bounds
// it all. DEAD_OBJECT when the endpoint is gone or hangs up.
status_t transactRemote(ThreadCalls& thread, const std::string& endpoint, uint64_t id,
                        uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags);

// Sends the head with a parcel (or none) to the process behind the connection: the parcel's
// binder table is flattened first, and each entry counts as a reference in flight to that
// process from then on (our own objects are counted locally, forwarded proxies by their owners,
// whom we ask within the deadline).
status_t sendParcel(ThreadCalls& thread, Connection* connection, const Envelope& head,
                    const Parcel* parcel, const CallDeadline& deadline, int stallMs);

}  // namespace android::hardware::details
