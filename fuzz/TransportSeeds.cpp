// SPDX-License-Identifier: Apache-2.0
// Seeds of framing and server: spelled messages (Spelled.h) made of real requests.
#include <hwbinder/Binder.h>

#include "MessageFormat.h"
#include "Seeds.h"
#include "support/ParcelValues.h"

using namespace android;
using namespace android::hardware;
using namespace android::hardware::details;

namespace zorva_fuzz {

namespace {

constexpr uint32_t kStore = 1;
constexpr uint32_t kFetch = 2;

struct Requests {
    explicit Requests(int fd) {
        native_handle_t* handle = native_handle_create(1, 1);
        handle->data[0] = fd;
        handle->data[1] = 42;
        store.writeInterfaceToken(kZorva);
        writeString(&store, "camera.flag");
        store.writeNativeHandleNoDup(handle);
        fetch.writeInterfaceToken(kZorva);
        writeString(&fetch, "camera.flag");
        references.writeInterfaceToken("zorva.fuzz");
        references.writeStrongBinder(new BHwBinder());
        references.writeStrongBinder(new BHwBinder());
        references.writeStrongBinder(nullptr);
        large.writeInterfaceToken(kZorva);
        writeString(&large, std::string(600, 'n'));
        largeReply.writeUint32(8000000);
        native_handle_delete(handle);
    }
    Parcel store, fetch, references, large, largeReply;
};

// framing: u8 mode, then messages. Its words: endpoints "self", another process's, the
// manager's; ids 0, 1 (our own object), 2.
void framingSeeds(const Requests& r) {
    auto seed = [](const char* name, uint8_t mode, const std::vector<SpelledMessage>& messages,
                   bool hello = false) {
        std::vector<uint8_t> input{mode};
        if (hello) appendHello(&input, 1);
        for (const SpelledMessage& m : messages) appendSpelled(&input, m);
        writeSeed("framing", name, input);
    };
    const SpelledMessage store{Kind::kTransaction, 1, kStore, 0, &r.store};
    SpelledMessage pieces = store;
    pieces.cut = 1;
    SpelledMessage unfinished = store;
    unfinished.cut = 2;
    const SpelledMessage references{Kind::kTransaction, 1, 1, 0, &r.references, {{0, 1}, {1, 2}}};
    seed("hello-store", 0, {store}, true);
    seed("store-in-pieces", 0, {pieces, store});
    seed("references", 0, {references});
    SpelledMessage large{Kind::kTransaction, 1, kFetch, 0, &r.large};
    large.cut = 1;
    seed("pieces-over-a-small-budget", 1, {pieces, large});
    seed("pieces-past-the-deadline", 2, {store, pieces});
    seed("echoes-over-a-small-budget", 4, std::vector<SpelledMessage>(24, store));
    seed("echoes-queued", 0, std::vector<SpelledMessage>(24, references));
    seed("overdue", 8, {unfinished, store});
}

// server: u8 mode, then steps (server.cpp). Its words: endpoints the server's, the first
// process's claim, the second's, the manager's, one nobody holds; ids the stub's and the large
// replies' (given to the first process), 0, one never given, UINT64_MAX.
class ServerSeed {
public:
    explicit ServerSeed(uint8_t mode) : mInput{mode} {}
    ServerSeed& connect(uint8_t slot, bool second = false) { return step(second, slot); }
    ServerSeed& send(uint8_t slot, const SpelledMessage& m) {
        step(2, slot);
        appendSpelled(&mInput, m);
        return *this;
    }
    ServerSeed& hello(uint8_t slot, uint8_t endpoint) {
        step(2, slot);
        appendHello(&mInput, endpoint);
        return *this;
    }
    // A hello that names no endpoint yet.
    ServerSeed& emptyHello(uint8_t slot) {
        hello(slot, 0xff);
        mInput.push_back(0);
        return *this;
    }
    ServerSeed& repeat(uint8_t slot, uint8_t times, const SpelledMessage& m) {
        step(3, slot);
        mInput.push_back(times);
        appendSpelled(&mInput, m);
        return *this;
    }
    ServerSeed& serve(int turns) { return step(4, 0).arg(static_cast<uint8_t>(turns - 1)); }
    ServerSeed& drain(uint8_t slot) { return step(5, slot); }
    ServerSeed& close(uint8_t slot, bool half) { return step(6, slot).arg(half); }
    ServerSeed& pass(uint8_t which) { return step(7, 0).arg(which); }
    ServerSeed& largest(uint8_t slot, uint8_t chunks) { return step(8, slot).arg(chunks); }
    ServerSeed& flood() { return step(9, 0).arg(0x5a); }
    void write(const char* name) { writeSeed("server", name, mInput); }

private:
    ServerSeed& step(uint8_t which, uint8_t slot) {
        mInput.insert(mInput.end(), {which, slot});
        return *this;
    }
    ServerSeed& arg(uint8_t value) {
        mInput.push_back(value);
        return *this;
    }
    std::vector<uint8_t> mInput;
};

void serverSeeds(const Requests& r) {
    const SpelledMessage store{Kind::kTransaction, 0, kStore, 0, &r.store};
    const SpelledMessage fetch{Kind::kTransaction, 0, kFetch, 0, &r.fetch};
    const SpelledMessage largeReply{Kind::kTransaction, 1, 1, 0, &r.largeReply};
    auto count = [](Kind kind, uint8_t object, uint32_t code = 0) {
        return SpelledMessage{kind, object, code};
    };
    for (uint8_t mode : {0, 1}) {
        const std::string suffix = mode ? "-one-thread" : "-pool";
        ServerSeed(mode)
                .connect(0)
                .hello(0, 1)
                .send(0, store)
                .send(0, fetch)
                .serve(2)
                .drain(0)
                .write(("store-fetch" + suffix).c_str());
        // Requests sent before the replies are read: the server stops reading, then ends it.
        ServerSeed(mode)
                .connect(0)
                .hello(0, 1)
                .repeat(0, 200, fetch)
                .serve(256)
                .pass(1)
                .serve(2)
                .write(("unread-replies" + suffix).c_str());
        // Replies too large for the socket: they wait in the queue, until it stalls too long;
        // and on other connections, more than all queues may hold together.
        ServerSeed queued(mode);
        queued.connect(0).hello(0, 1).send(0, largeReply).serve(4).pass(0).serve(4).pass(1);
        for (uint8_t slot = 1; slot < 12; ++slot) {
            queued.connect(slot).hello(slot, 1).send(slot, largeReply).serve(4);
        }
        queued.serve(16).write(("replies-queued" + suffix).c_str());
    }
    // The stub's reference taken, then forwarded past the quota, read as it goes; then the
    // counts given back, one too many.
    ServerSeed counts(0);
    counts.connect(0).hello(0, 1).send(0, count(Kind::kTake, 0));
    for (int round = 0; round < 70; ++round) {
        counts.repeat(0, 15, count(Kind::kAcquire, 0, 1))
                .serve(256)
                .drain(0)
                .pass(0)
                .serve(256)
                .drain(0);
    }
    counts.send(0, count(Kind::kRelease, 0))
            .send(0, count(Kind::kDrop, 0))
            .send(0, count(Kind::kRelease, 0))
            .serve(4)
            .write("counts-and-quota");
    // A call before the hello; hellos naming the other process, the manager, nobody's
    // endpoint; a second hello that renames; the second process calling what it was not given.
    ServerSeed(1)
            .connect(0)
            .send(0, fetch)
            .connect(1)
            .hello(1, 2)
            .connect(2)
            .hello(2, 3)
            .connect(3)
            .hello(3, 1)
            .hello(3, 4)
            .connect(4, true)
            .hello(4, 2)
            .send(4, fetch)
            .send(4, count(Kind::kTake, 0))
            .connect(5)
            .hello(5, 1)
            .send(5, count(Kind::kTransaction, 2, kFetch))
            .connect(6)
            .emptyHello(6)
            .hello(6, 1)
            .hello(6, 1)
            .connect(7)
            .emptyHello(7)
            .hello(7, 2)
            .serve(8)
            .write("hellos-and-claims");
    SpelledMessage unfinished = store;
    unfinished.cut = 2;
    ServerSeed(1)
            .connect(0)
            .hello(0, 1)
            .send(0, unfinished)
            .connect(1)
            .hello(1, 1)
            .largest(1, 100)
            .serve(2)
            .pass(2)
            .serve(2)
            .pass(3)
            .serve(2)
            .write("partial-messages-and-time");
    ServerSeed(0).connect(0).hello(0, 1).close(0, true).flood().serve(8).write("flood");
}

}  // namespace

void transportSeeds(int fd) {
    const Requests requests(fd);
    framingSeeds(requests);
    serverSeeds(requests);
}

}  // namespace zorva_fuzz
