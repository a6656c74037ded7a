// SPDX-License-Identifier: Apache-2.0
#include "ParcelWire.h"

namespace android::hardware::details {

void ParcelWire::adopt(Parcel* parcel, std::vector<uint8_t>&& bytes, PeerFds&& fds,
                       std::vector<sp<IBinder>>&& objects, std::unique_ptr<BinderSource> source) {
    parcel->freeData();
    parcel->mData = std::move(bytes);
    parcel->mCloser = fds.closer();
    parcel->mSender = fds.peer();
    parcel->mFds = fds.release();
    parcel->mOwnsFds = true;
    parcel->mObjects = std::move(objects);
    parcel->mBinderSource = std::move(source);
}

}  // namespace android::hardware::details
