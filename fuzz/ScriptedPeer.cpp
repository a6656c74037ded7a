// SPDX-License-Identifier: Apache-2.0
#include "ScriptedPeer.h"

#include <hwbinder/IBinder.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

#include "FuzzRuntime.h"
#include "transport/framing/Framing.h"
#include "transport/framing/RuntimeDir.h"
#include "transport/framing/Wire.h"

namespace zorva_fuzz {

using namespace android::hardware::details;
using android::OK;
using android::hardware::Parcel;

struct ScriptedPeer::Connection {
    explicit Connection(int accepted) : fd(accepted) {}
    UniqueFd fd;
    MessageAssembler assembler;
    std::string hello;  // the endpoint the victim named
    bool called = false;
    // Calls of the victim still waiting for us: each answer that ended with a call of ours
    // leaves the victim's call waiting until the victim has replied to ours.
    size_t owed = 0;
};

namespace {

// The answers' lengths do not depend on the words they name, as long as none is empty.
const Vocabulary kPlaceholder{{"x"}, {0}};

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<std::string> names, Vocabulary words)
    : mNames(std::move(names)), mWords(std::move(words)), mWake(eventfd(0, EFD_CLOEXEC)) {
    for (const std::string& name : mNames) {
        sockaddr_un address;
        std::string path;
        if (endpointAddress(fuzzRuntimeDir(), name, &address, &path) != OK) abort();
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            chmod(path.c_str(), 0600) != 0 || listen(fd, 128) != 0) {
            fprintf(stderr, "scripted peer: cannot listen as %s\n", name.c_str());
            abort();
        }
        mListeners.push_back(fd);
    }
    // Lives as long as the fuzzer: its endpoints are the victim's peers for every input.
    std::thread([this] { run(); }).detach();
}

ScriptedPeer::~ScriptedPeer() = default;

void ScriptedPeer::expect(const uint8_t* script, size_t size) {
    std::lock_guard<std::mutex> lock(mLock);
    mScript.assign(script, script + size);
    mAnswers.clear();
    mNext = 0;
    FuzzInput input(mScript.data(), mScript.size());
    mRepeatLast = input.take<uint8_t>() & 1;
    while (input.remaining() > 0) {
        const size_t start = mScript.size() - input.remaining();
        for (size_t count = input.take<uint8_t>(); count > 0 && input.remaining() > 0; --count) {
            spell(input, kPlaceholder);
        }
        mAnswers.push_back({start, mScript.size() - input.remaining() - start});
    }
}

bool ScriptedPeer::settle(bool all, int ms) {
    std::unique_lock<std::mutex> lock(mLock);
    mCloseAll = all;
    // A turn under way may have looked before the victim closed: only one that starts after
    // this request counts.
    const uint64_t ticket = ++mTickets;
    const uint64_t one = 1;
    if (write(mWake, &one, sizeof(one)) != sizeof(one)) abort();
    const bool settled = mSettled.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return mServed >= ticket && mCalled == 0 && (!all || mOpen == 0);
    });
    mCloseAll = false;
    if (!settled) {
        fprintf(stderr, "scripted peer: %zu connections open, %zu that carried calls:\n", mOpen,
                mCalled);
        for (const auto& connection : mConnections) {
            fprintf(stderr, "  hello \"%s\", %s, %zu owed\n", connection->hello.c_str(),
                    connection->called ? "called" : "not called", connection->owed);
        }
    }
    return settled;
}

void ScriptedPeer::accept(int listener) {
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        mConnections.push_back(std::make_unique<Connection>(fd));
    }
}

bool ScriptedPeer::answer(Connection& connection, const std::vector<uint64_t>& ids) {
    std::unique_lock<std::mutex> lock(mLock);
    if (mNext >= mAnswers.size() && !(mRepeatLast && !mAnswers.empty())) return false;
    const Answer answer = mAnswers[std::min(mNext++, mAnswers.size() - 1)];
    const std::vector<uint8_t> bytes(mScript.begin() + answer.start,
                                     mScript.begin() + answer.start + answer.size);
    lock.unlock();
    Vocabulary words = mWords;
    if (!connection.hello.empty()) {
        words.endpoints.insert(words.endpoints.begin(), connection.hello);
    }
    words.ids.insert(words.ids.begin(), ids.begin(), ids.end());
    FuzzInput input(bytes.data(), bytes.size());
    size_t count = input.take<uint8_t>();
    if (count == 0) return false;
    uint32_t last = 0;
    uint32_t flags = 0;
    for (; count > 0 && input.remaining() > 0; --count) {
        // A victim that does not read what it asked for loses the rest.
        if (!sendChunks(connection.fd.get(), spell(input, words, &last, &flags))) return false;
    }
    if (count > 0) return false;
    if (last == static_cast<uint32_t>(Kind::kReply)) return true;
    // A call of ours the victim answers before it waits again for its own: the next answer is
    // due with its reply. Anything else would leave the victim waiting, and is hung up on.
    const bool call = last == static_cast<uint32_t>(Kind::kTransaction) &&
                      (flags & android::hardware::IBinder::FLAG_ONEWAY) == 0;
    connection.owed += call;
    return call;
}

bool ScriptedPeer::serve(Connection& connection) {
    for (;;) {
        Parcel message;
        MessageAssembler::Result result =
                connection.assembler.readSome(connection.fd.get(), targetIn(&message));
        if (result == MessageAssembler::Result::kNeedMore) return true;
        if (result != MessageAssembler::Result::kMessage) return false;
        Envelope envelope;
        ParcelBytes& body = ParcelWire::receiveData(&message);
        if (decodeBody(&body, &envelope) != OK) continue;
        if (envelope.kind == Kind::kHello) {
            // A hello's data is the name of the endpoint it speaks for.
            connection.hello.assign(body.begin(), body.end());
            continue;
        }
        const bool twoWay = envelope.kind == Kind::kTransaction &&
                            (envelope.flags & android::hardware::IBinder::FLAG_ONEWAY) == 0;
        // The victim's reply to our call: its own call waits for our answer again.
        const bool replied = envelope.kind == Kind::kReply && connection.owed > 0;
        if (replied) --connection.owed;
        if (!twoWay && !replied && envelope.kind != Kind::kAcquire) continue;
        connection.called = true;
        std::vector<uint64_t> ids;
        for (const BinderRef& ref : envelope.binders) ids.push_back(ref.id);
        if (!answer(connection, ids)) return false;
    }
}

void ScriptedPeer::run() {
    for (;;) {
        std::vector<pollfd> fds{{mWake, POLLIN, 0}};
        for (int listener : mListeners) fds.push_back({listener, POLLIN, 0});
        for (const auto& connection : mConnections) {
            fds.push_back({connection->fd.get(), POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        uint64_t ignored;
        if (fds[0].revents && read(mWake, &ignored, sizeof(ignored)) < 0) continue;
        bool closeAll;
        uint64_t ticket;
        {
            std::lock_guard<std::mutex> lock(mLock);
            closeAll = mCloseAll;
            ticket = mTickets;
        }
        for (int listener : mListeners) accept(listener);
        // Each is read without waiting, those accepted just now too: one turn sees a caller
        // that connected and hung up already.
        std::vector<std::unique_ptr<Connection>> kept;
        size_t called = 0;
        for (auto& connection : mConnections) {
            if (closeAll || !serve(*connection)) continue;
            called += connection->called;
            kept.push_back(std::move(connection));
        }
        mConnections = std::move(kept);
        std::lock_guard<std::mutex> lock(mLock);
        mCalled = called;
        mOpen = mConnections.size();
        mServed = ticket;
        mSettled.notify_all();
    }
}

}  // namespace zorva_fuzz
