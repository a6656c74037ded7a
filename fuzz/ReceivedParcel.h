// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>
#include <stdint.h>

#include <set>
#include <vector>

#include "FuzzInput.h"

// A parcel filled the way the transport fills one that arrived: the message's bytes, the
// descriptors that came with it (owned by the parcel from then on) and its binder table.
//
// Input: u8 descriptor count, u8 binder mask (bit i set: entry i resolved, clear: unresolved;
// the high three bits give the table's length), then the parcel's bytes.
namespace zorva_fuzz {

class ReceivedParcel {
public:
    // Takes the rest of the input. Resolved binder entries are `object`, a plain local binder
    // when none is given.
    explicit ReceivedParcel(FuzzInput& input,
                            const android::sp<android::hardware::IBinder>& object = nullptr);
    // Aborts when a descriptor that arrived is still open: the parcel owned it.
    ~ReceivedParcel();

    android::hardware::Parcel& parcel() { return *mParcel; }
    // Aborts unless every descriptor of the handle arrived with the message.
    void checkHandle(const native_handle_t* handle) const;

private:
    android::hardware::Parcel* mParcel;
    std::set<int> mArrived;
};

// Reads every byte, so that a bad pointer or length shows under the sanitizers.
void touch(const void* bytes, size_t size);

}  // namespace zorva_fuzz
