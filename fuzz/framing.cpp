// SPDX-License-Identifier: Apache-2.0
// Both directions of a connection over a real SOCK_SEQPACKET socket pair. Spelled messages
// (Spelled.h) go in with real descriptors, are reassembled (within a small budget when the input
// asks), checked and made parcels by the transport's two-phase receive (unflatten), and every
// binder and handle in them is read, so that references resolve: ours taken back, others' made
// proxies (of endpoints that do not listen here). Each whole message then goes back through the
// transport's sender into a queue while the other end does not read, and must arrive intact
// once it does.
//
// Input: u8 mode, then spelled messages. Mode bit 0: the reassembly budget is kSmallBudget
// bytes; bit 1: the receiver waits with readMessage and a deadline that has passed, as a caller
// whose time is up; bit 2: the echo queue's budget is kSmallBudget bytes; bit 3: a message still
// incomplete when its deadline would have passed ends the connection, as the server's sweep
// does. A binder entry naming "self" names this process's endpoint, which holds one object with
// a reference on its way to us.
#include <fcntl.h>
#include <hwbinder/Binder.h>
#include <hwbinder/IBinder.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "Descriptors.h"
#include "FuzzInput.h"
#include "FuzzRuntime.h"
#include "Limits.h"
#include "ReceivedParcel.h"
#include "Spelled.h"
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

constexpr size_t kSmallBudget = 256;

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

// Reads every binder and every top-level handle of the parcel, item by item as its headers say.
void readReferences(Parcel& parcel, const std::vector<int>& arrived, const sp<BHwBinder>& own) {
    const std::vector<uint8_t>& bytes = ParcelWire::bytes(parcel);
    size_t position = 0;
    while (position + sizeof(ItemHeader) <= bytes.size()) {
        ItemHeader header;
        memcpy(&header, bytes.data() + position, sizeof(header));
        parcel.setDataPosition(position);
        if (header.kind == kItemBinder) {
            sp<IBinder> binder;
            if (parcel.readNullableStrongBinder(&binder) == OK && binder != nullptr &&
                binder->localBinder() != nullptr && binder != own) {
                fprintf(stderr, "a reference resolved to an object of ours never exported\n");
                abort();
            }
        } else if (header.kind == kItemHandle) {
            const native_handle_t* handle = nullptr;
            if (parcel.readNullableNativeHandleNoDup(&handle) == OK && handle != nullptr) {
                for (int i = 0; i < handle->numFds; ++i) {
                    if (std::find(arrived.begin(), arrived.end(), handle->data[i]) ==
                        arrived.end()) {
                        fprintf(stderr, "a handle names descriptor %d, which did not arrive\n",
                                handle->data[i]);
                        abort();
                    }
                }
            }
        }
        uint64_t next = position + sizeof(header) + align8(uint64_t{header.size});
        if (next > bytes.size()) break;
        position = static_cast<size_t>(next);
    }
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
    const ParcelFds& fds = ParcelWire::fds(parcel);
    const std::vector<int> arrived(fds.begin(), fds.end());
    if (unflatten(processTransport(), std::move(envelope), &parcel) != OK) return;
    readReferences(parcel, arrived, own);
}

// The messages sent back, and what must arrive of them.
class Echo {
public:
    Echo(int fd, bool smallBudget) : mFd(fd) {
        if (smallBudget) mQueue.setBudget(&mBudget);
    }

    void send(const Parcel& message) {
        if (mBroken) return;
        const ParcelFds& fds = ParcelWire::fds(message);
        const std::vector<uint8_t> bytes = ParcelWire::bytes(message);
        const Piece piece{bytes.data(), bytes.size()};
        status_t err = sendMessage(mFd, &piece, 1, fds.data(), fds.size(), 0, &mQueue);
        // Over the budget the connection would end here: nothing after it is sent.
        if (err != OK) {
            mBroken = true;
            return;
        }
        mSent.push_back({bytes, fds.size()});
    }

    // Reads everything back on the other end, flushing the queue as room appears.
    void check(int reader) {
        MessageAssembler assembler;
        size_t next = 0;
        for (int rounds = 0; next < mSent.size(); ++rounds) {
            if (mQueue.flush(mFd) != OK || rounds > 100000) {
                fprintf(stderr, "the queue did not empty: %zu of %zu arrived\n", next,
                        mSent.size());
                abort();
            }
            Parcel message;
            while (assembler.readSome(reader, targetIn(&message)) ==
                   MessageAssembler::Result::kMessage) {
                if (ParcelWire::bytes(message) != mSent[next].bytes ||
                    ParcelWire::fds(message).size() != mSent[next].fds) {
                    fprintf(stderr, "message %zu came back changed\n", next);
                    abort();
                }
                ++next;
            }
        }
    }

private:
    struct Sent {
        std::vector<uint8_t> bytes;
        size_t fds;
    };
    int mFd;
    ByteBudget mBudget{kSmallBudget};
    OutputQueue mQueue;
    bool mBroken = false;
    std::vector<Sent> mSent;
};

// A parcel of its own for what arrived, as the transport's receive gives the serving thread.
void copyInto(const Parcel& message, Parcel* copy) {
    std::vector<UniqueFd> fds;
    for (int fd : ParcelWire::fds(message)) fds.emplace_back(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    ParcelWire::adopt(copy, ParcelWire::bytes(message), std::move(fds), {});
}

// Reads what arrived as a serving thread (or, with waiting, a caller whose time is up) does;
// false once the connection is to be dropped: it broke the protocol, hung up or ran out of time.
bool receive(MessageAssembler& assembler, int fd, bool waiting, Echo& echo) {
    for (;;) {
        Parcel message;
        MessageAssembler::Result result = waiting ? assembler.readMessage(fd, targetIn(&message), 0)
                                                  : assembler.readSome(fd, targetIn(&message));
        if (result != MessageAssembler::Result::kMessage) {
            return result == MessageAssembler::Result::kNeedMore;
        }
        echo.send(message);
        Parcel copy;
        copyInto(message, &copy);
        deliver(copy);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzRuntimeDir();
    if (processTransport().server().ensureEndpoint() != OK) abort();
    uint64_t id;
    ownObject(&id);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Clock = MessageAssembler::Clock;
    FdBalance balance;
    FuzzInput input(data, size);
    const uint8_t mode = input.take<uint8_t>();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) abort();
    UniqueFd sender(pair[0]);
    UniqueFd receiver(pair[1]);
    // As small as still takes the largest chunk (the kernel doubles what it is asked, and refuses
    // a message larger than the buffer with EMSGSIZE): the echoes queue after a few messages.
    const int small = static_cast<int>((kChunkBytes + sizeof(ChunkHeader)) / 2 + 512);
    setsockopt(receiver.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    ByteBudget budget(mode & 1 ? kSmallBudget : kMaxReassemblyBytes);
    MessageAssembler assembler(&budget);
    Echo echo(receiver.get(), mode & 4);
    const Vocabulary words{{"self", "p42-00000000000000bb", "hwservicemanager"}, {0, 1, 2}};
    bool open = true;
    while (open && input.remaining() > 0) {
        // One chunk at a time, each read before the next goes: the socket never fills.
        for (const Chunk& chunk : spell(input, words)) {
            if (!open || !sendChunks(sender.get(), {chunk})) {
                open = false;
                break;
            }
            open = receive(assembler, receiver.get(), mode & 2, echo);
        }
        const Clock::time_point now = Clock::now();
        if (assembler.overdue(now)) {
            fprintf(stderr, "a message was overdue before its deadline\n");
            abort();
        }
        if (mode & 8 && assembler.overdue(now + std::chrono::milliseconds(kPartialMessageMs))) {
            open = false;
        }
    }
    if (budget.used() > (mode & 1 ? kSmallBudget : kMaxReassemblyBytes)) {
        fprintf(stderr, "the reassembly budget holds %zu bytes\n", budget.used());
        abort();
    }
    echo.check(sender.get());
    if (open) {
        sender.reset();
        Parcel message;
        if (assembler.readSome(receiver.get(), targetIn(&message)) !=
            MessageAssembler::Result::kClosed) {
            fprintf(stderr, "a hang-up was not seen as one\n");
            abort();
        }
    }
    return 0;
}
