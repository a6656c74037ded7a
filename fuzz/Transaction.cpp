// SPDX-License-Identifier: Apache-2.0
#include "Transaction.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "ReceivedParcel.h"
#include "parcel/ParcelWire.h"

namespace zorva_fuzz {

using android::sp;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hardware::details::ParcelWire;

namespace {

// What the transport does with a reply: sends its bytes and descriptors.
void send(const Parcel& reply) {
    touch(reply.data(), reply.dataSize());
    for (int fd : ParcelWire::fds(reply)) {
        // F_GETFD changes nothing and fails on a number that is not open; aborting turns that into
        // a crash the fuzzer reports.
        if (fcntl(fd, F_GETFD) == -1) {
            fprintf(stderr, "a reply carries descriptor %d, which is not open\n", fd);
            abort();
        }
    }
}

}  // namespace

void transact(const sp<IBinder>& target, const uint8_t* data, size_t size,
              const sp<IBinder>& object) {
    FuzzInput input(data, size);
    uint32_t code = input.take<uint32_t>();
    uint32_t flags = input.take<uint32_t>();
    ReceivedParcel request(input, object);
    Parcel reply;
    // The target may answer through the callback or by filling reply; sent tells which one to
    // check, and a second callback aborts.
    bool sent = false;
    (void)target->transact(code, request.parcel(), &reply, flags, [&](Parcel& early) {
        if (sent) {
            fprintf(stderr, "a reply was sent twice\n");
            abort();
        }
        sent = true;
        send(early);
    });
    // A failed call gets here too, since its status is ignored: whatever reply holds must still be
    // fit to send.
    if (!sent) send(reply);
}

void silenceStdout() {
    // Redirecting descriptor 1 itself also covers output that bypasses stdio.
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) abort();
    close(null);
}

}  // namespace zorva_fuzz
