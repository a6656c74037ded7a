// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Parcel.h>

#include <memory>
#include <vector>

#include "BinderSource.h"
#include "PeerFds.h"

namespace android::hardware::details {

// What the transport needs of a parcel: its parts to send, and a way to fill a parcel with
// what arrived (which then owns the descriptors).
struct ParcelWire {
    static const std::vector<uint8_t>& bytes(const Parcel& parcel) { return parcel.mData; }
    static const std::vector<int>& fds(const Parcel& parcel) { return parcel.mFds; }
    static const std::vector<sp<IBinder>>& objects(const Parcel& parcel) { return parcel.mObjects; }
    // objects: the binder table, by index; a null entry comes from source when it is read (or
    // is unusable without one). The parcel lets go of the descriptors as fds would have.
    static void adopt(Parcel* parcel, std::vector<uint8_t>&& bytes, PeerFds&& fds,
                      std::vector<sp<IBinder>>&& objects,
                      std::unique_ptr<BinderSource> source = nullptr);
};

}  // namespace android::hardware::details
