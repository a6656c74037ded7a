// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Parcel.h>

#include <memory>
#include <vector>

#include "BinderSource.h"
#include "DescriptorCloser.h"
#include "UniqueFd.h"

namespace android::hardware::details {

// What the transport needs of a parcel: its parts to send, and its own room to receive a
// message into (which the parcel then owns, descriptors and all).
struct ParcelWire {
    static const ParcelBytes& data(const Parcel& parcel) { return parcel.mData; }
    static const ParcelFds& fds(const Parcel& parcel) { return parcel.mFds; }
    // The binders a parcel's binder items refer to, by index.
    struct Objects {
        const sp<IBinder>* first;
        size_t count;
        const sp<IBinder>* begin() const { return first; }
        const sp<IBinder>* end() const { return first + count; }
        bool empty() const { return count == 0; }
        size_t size() const { return count; }
    };
    static Objects objects(const Parcel& parcel) {
        if (parcel.mExtra == nullptr) return {nullptr, 0};
        return {parcel.mExtra->objects.data(), parcel.mExtra->objects.size()};
    }

    // An empty parcel's room for a message's bytes and descriptors. Whatever is put there is
    // the parcel's from then on: it lets go of the descriptors through closer (in place without
    // one), as descriptors of peer.
    static ParcelBytes& receiveData(Parcel* parcel) { return parcel->mData; }
    static ParcelFds& receiveFds(Parcel* parcel, DescriptorCloser* closer = nullptr,
                                 pid_t peer = 0) {
        parcel->mOwnsFds = true;
        parcel->mCloser = closer;
        parcel->mPeer = peer;
        return parcel->mFds;
    }
    // The binder table of a parcel received so: objects by index, a null entry coming from
    // source when it is read (or unusable without one).
    static void setObjects(Parcel* parcel, std::vector<sp<IBinder>>&& objects,
                           std::unique_ptr<BinderSource> source);

    // For those who make messages by hand (tests, fuzzers): a copy of the bytes, and a parcel
    // filled with given parts.
    static std::vector<uint8_t> bytes(const Parcel& parcel) {
        return std::vector<uint8_t>(parcel.mData.begin(), parcel.mData.end());
    }
    static void adopt(Parcel* parcel, const std::vector<uint8_t>& bytes,
                      std::vector<UniqueFd>&& fds, std::vector<sp<IBinder>>&& objects,
                      std::unique_ptr<BinderSource> source = nullptr);
};

}  // namespace android::hardware::details
