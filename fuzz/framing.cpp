// The receive path of a connection: chunks off a real SOCK_SEQPACKET socket, with descriptors,
// reassembled into messages and split into envelopes, which become parcels.
//
// Input: chunks, each u16 length, u8 descriptor count (up to 16), then its bytes.
#include <fcntl.h>
#include <hwbinder/IBinder.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FuzzInput.h"
#include "parcel/ParcelWire.h"
#include "ReceivedParcel.h"
#include "transport/Framing.h"
#include "transport/Wire.h"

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

// What a serving thread does with a whole message.
void deliver(Message&& message) {
    Envelope envelope;
    if (decodeBody(std::move(message), &envelope) != OK) return;
    Parcel parcel;
    std::vector<sp<IBinder>> unresolved(envelope.binders.size());
    ParcelWire::adopt(&parcel, std::move(envelope.data), std::move(envelope.fds),
                      std::move(unresolved));
    const native_handle_t* handle = nullptr;
    (void)parcel.readNullableNativeHandleNoDup(&handle);
}

}  // namespace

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
                Message message;
                MessageAssembler::Result result = assembler.readSome(receiver.get(), &message);
                if (result == MessageAssembler::Result::kMessage) {
                    deliver(std::move(message));
                    continue;
                }
                // A connection that broke the protocol or hung up is dropped.
                open = result == MessageAssembler::Result::kNeedMore;
                break;
            }
        }
        sender.reset();
        Message message;
        if (open &&
            assembler.readSome(receiver.get(), &message) != MessageAssembler::Result::kClosed) {
            fprintf(stderr, "a hang-up was not seen as one\n");
            abort();
        }
    }
    return 0;
}
