// SPDX-License-Identifier: Apache-2.0
// The receive path of a connection: chunks off a real SOCK_SEQPACKET socket, with descriptors,
// reassembled into messages and split into envelopes, checked and made parcels by the
// transport's own two-phase receive (unflatten), whose binders and handles are then read, so
// that references are resolved: ours taken back, others' made proxies (of endpoints that do
// not listen here).
//
// Input: chunks, each u16 length, u8 descriptor count (up to 16), then its bytes. A binder
// entry naming the endpoint "self" names this process's own endpoint, which holds one object
// with a reference on its way to us.
#include <fcntl.h>
#include <hwbinder/Binder.h>
#include <hwbinder/IBinder.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "FuzzInput.h"
#include "ReceivedParcel.h"
#include "parcel/ParcelWire.h"
#include "process/ProcessTransport.h"
#include "transport/calls/Marshal.h"
#include "transport/framing/Framing.h"
#include "transport/framing/Wire.h"

using namespace android;
using namespace android::hardware;
using namespace android::hardware::details;
using namespace zorva_fuzz;

namespace {

constexpr size_t kMaxChunkFds = 16;

bool sendChunk(int fd, const std::vector<uint8_t>& bytes, size_t fdCount) {
    std::vector<UniqueFd> fds;
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(kMaxChunkFds * sizeof(int))] = {};
    iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (fdCount) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(fdCount * sizeof(int));
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(fdCount * sizeof(int));
        for (size_t i = 0; i < fdCount; ++i) {
            fds.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
            int raw = fds.back().get();
            memcpy(CMSG_DATA(c) + i * sizeof(int), &raw, sizeof(int));
        }
    }
    return sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0;
}

// One object of ours, with one reference to it on its way to this process whenever a message
// comes: a binder entry "self" may take it back.
sp<BHwBinder> ownObject(uint64_t* id) {
    // Held for good by a connection that does not exist, so that it keeps its id.
    static const sp<BHwBinder> object = [] {
        sp<BHwBinder> made = new BHwBinder();
        uint64_t first;
        ExportTable& exports = processTransport().exports();
        if (exports.exportForTransfer(made, getpid(), &first) != OK ||
            exports.take(UINT64_MAX, getpid(), first) != OK) {
            abort();
        }
        return made;
    }();
    ExportTable& exports = processTransport().exports();
    if (exports.exportForTransfer(object, getpid(), id) == OK &&
        exports.inFlightTo(getpid(), *id) > 1) {
        exports.drop(getpid(), *id);
    }
    return object;
}

// What a serving thread does with a whole message.
void deliver(Parcel& parcel) {
    Envelope envelope;
    if (decodeBody(&ParcelWire::receiveData(&parcel), &envelope) != OK) return;
    uint64_t id = 0;
    sp<BHwBinder> own = ownObject(&id);
    for (BinderRef& ref : envelope.binders) {
        if (ref.endpoint == "self") ref.endpoint = processTransport().server().endpointName();
    }
    if (unflatten(processTransport(), std::move(envelope), &parcel) != OK) return;
    // Reads every item as a binder or a handle, so that each reference that is read resolves.
    for (size_t items = 0; items < 64 && parcel.dataPosition() < parcel.dataSize(); ++items) {
        sp<IBinder> binder;
        const native_handle_t* handle = nullptr;
        if (parcel.readNullableStrongBinder(&binder) == OK) {
            if (binder != nullptr && binder->localBinder() != nullptr && binder != own) {
                fprintf(stderr, "a reference resolved to an object of ours never exported\n");
                abort();
            }
            continue;
        }
        if (parcel.readNullableNativeHandleNoDup(&handle) != OK) break;
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A runtime directory of our own, where nothing but our endpoint listens.
    static std::string dir = "/tmp/zorva-fuzz-framing-" + std::to_string(getpid());
    setenv("HWBINDER_DIR", dir.c_str(), 1);
    // Runs after the endpoint's socket file is gone (exit handlers run last first).
    atexit([] { rmdir(dir.c_str()); });
    if (processTransport().server().ensureEndpoint() != OK) abort();
    uint64_t id;
    ownObject(&id);
    processTransport();  // its descriptors are open before the first run counts them
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FdBalance balance;
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) abort();
        UniqueFd sender(pair[0]);
        UniqueFd receiver(pair[1]);
        MessageAssembler assembler;
        FuzzInput input(data, size);
        bool open = true;
        while (open && input.remaining() > 0) {
            size_t length = input.take<uint16_t>();
            size_t fdCount = input.take<uint8_t>() % (kMaxChunkFds + 1);
            if (!sendChunk(sender.get(), input.takeBytes(length), fdCount)) break;
            for (;;) {
                Parcel message;
                MessageAssembler::Result result =
                        assembler.readSome(receiver.get(), targetIn(&message));
                if (result == MessageAssembler::Result::kMessage) {
                    deliver(message);
                    continue;
                }
                // A connection that broke the protocol or hung up is dropped.
                open = result == MessageAssembler::Result::kNeedMore;
                break;
            }
        }
        sender.reset();
        Parcel message;
        if (open && assembler.readSome(receiver.get(), targetIn(&message)) !=
                            MessageAssembler::Result::kClosed) {
            fprintf(stderr, "a hang-up was not seen as one\n");
            abort();
        }
    }
    return 0;
}
