// SPDX-License-Identifier: Apache-2.0
#include "ParcelWire.h"

namespace android::hardware::details {

// Fills a parcel with the parts of a received message: bytes, descriptors, binder table and the
// source for its empty entries. With nothing to set and no extra part to overwrite, it returns
// without allocating one.
void ParcelWire::setObjects(Parcel* parcel, std::vector<sp<IBinder>>&& objects,
                            std::unique_ptr<BinderSource> source) {
    if (objects.empty() && source == nullptr && parcel->mExtra == nullptr) return;
    Parcel::Extra& extra = parcel->extra();
    extra.objects = std::move(objects);
    extra.binderSource = std::move(source);
}

void ParcelWire::adopt(Parcel* parcel, const std::vector<uint8_t>& bytes,
                       std::vector<UniqueFd>&& fds, std::vector<sp<IBinder>>&& objects,
                       std::unique_ptr<BinderSource> source) {
    parcel->freeData();
    parcel->mData.append(bytes.data(), bytes.size());
    // Comes after freeData, which resets the ownership flag that receiveFds sets.
    ParcelFds& owned = receiveFds(parcel);
    // release hands each descriptor over, so the UniqueFd no longer closes it.
    for (UniqueFd& fd : fds) owned.push_back(fd.release());
    setObjects(parcel, std::move(objects), std::move(source));
}

}  // namespace android::hardware::details
