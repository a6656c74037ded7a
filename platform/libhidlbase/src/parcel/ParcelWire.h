#pragma once

#include <hwbinder/Parcel.h>

#include <vector>

#include "UniqueFd.h"

namespace android::hardware::details {

// What the transport needs of a parcel: its parts to send, and a way to fill a parcel with
// what arrived (which then owns the descriptors).
struct ParcelWire {
    static const std::vector<uint8_t>& bytes(const Parcel& parcel) { return parcel.mData; }
    static const std::vector<int>& fds(const Parcel& parcel) { return parcel.mFds; }
    static const std::vector<sp<IBinder>>& objects(const Parcel& parcel) { return parcel.mObjects; }
    static void adopt(Parcel* parcel, std::vector<uint8_t>&& bytes, std::vector<UniqueFd>&& fds,
                      std::vector<sp<IBinder>>&& objects);
};

}  // namespace android::hardware::details
