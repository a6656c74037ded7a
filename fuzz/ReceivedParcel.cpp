// SPDX-License-Identifier: Apache-2.0
#include "ReceivedParcel.h"

#include <fcntl.h>
#include <hwbinder/Binder.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "parcel/ParcelWire.h"

namespace zorva_fuzz {

using android::sp;
using android::hardware::BHwBinder;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hardware::details::ParcelWire;
using android::hardware::details::UniqueFd;

namespace {

// The count byte is reduced modulo 33, so 0 to 32 descriptors arrive: a byte of 40 gives 7.
constexpr size_t kMaxFds = 32;

// Shared by the parcels that are given no object, and kept behind a pointer that is not deleted,
// so no destructor runs for it at exit.
const sp<IBinder>& localObject() {
    static sp<IBinder>* object = new sp<IBinder>(new BHwBinder());
    return *object;
}

}  // namespace

ReceivedParcel::ReceivedParcel(FuzzInput& input, const sp<IBinder>& object)
    : mParcel(new Parcel()) {
    size_t fdCount = input.take<uint8_t>() % (kMaxFds + 1);
    uint8_t binders = input.take<uint8_t>();
    std::vector<UniqueFd> fds;
    for (size_t i = 0; i < fdCount; ++i) {
        fds.emplace_back(open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!fds.back().ok()) abort();
        // Noted before the parcel takes the descriptors over: the destructor and checkHandle go by
        // these numbers.
        mArrived.insert(fds.back().get());
    }
    std::vector<sp<IBinder>> objects;
    // For 0x65 the table has 3 entries (0x65 >> 5); bits 0 and 2 are set, so entries 0 and 2 are
    // resolved and entry 1 is null.
    for (size_t i = 0; i < static_cast<size_t>(binders >> 5); ++i) {
        objects.push_back((binders >> i) & 1 ? (object != nullptr ? object : localObject())
                                             : nullptr);
    }
    ParcelWire::adopt(mParcel, input.rest(), std::move(fds), std::move(objects));
}

ReceivedParcel::~ReceivedParcel() {
    // The parcel has to go first: the loop then expects fcntl to fail on each number, as it does
    // on a closed descriptor.
    delete mParcel;
    for (int fd : mArrived) {
        if (fcntl(fd, F_GETFD) != -1) {
            fprintf(stderr, "descriptor %d of the message outlived its parcel\n", fd);
            abort();
        }
    }
}

void ReceivedParcel::checkHandle(const native_handle_t* handle) const {
    if (handle == nullptr) return;
    // Checked before the counts serve as a loop bound and a size.
    if (handle->numFds < 0 || handle->numInts < 0) abort();
    for (int i = 0; i < handle->numFds; ++i) {
        if (!mArrived.count(handle->data[i])) {
            fprintf(stderr, "handle names descriptor %d, which did not arrive\n", handle->data[i]);
            abort();
        }
    }
    touch(handle->data, sizeof(int) * (handle->numFds + handle->numInts));
}

void touch(const void* bytes, size_t size) {
    // Reads through volatile may not be optimized away, although the sum is unused.
    const volatile uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum += p[i];
    (void)sum;
}

}  // namespace zorva_fuzz
