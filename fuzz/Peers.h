// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <errno.h>
#include <stddef.h>

#include <string>
#include <vector>

#include "Spelled.h"
#include "UniqueFd.h"

// Connections of hostile processes to a victim's endpoint, in slots that an input picks.
namespace zorva_fuzz {

// A connection to the endpoint of the fuzzer's runtime directory, made without waiting (a full
// backlog refuses it) and without a hello; not open when nobody listens there.
android::hardware::details::UniqueFd connectEndpoint(const std::string& endpoint);

// Reads and drops what arrived on a connection, closing the descriptors that came with it;
// false once the other end hung up.
bool drainConnection(int fd);

class Slots {
public:
    explicit Slots(size_t count) : mFds(count) {}

    size_t size() const { return mFds.size(); }
    void put(size_t slot, android::hardware::details::UniqueFd fd) {
        mFds[slot % mFds.size()] = std::move(fd);
    }
    int fd(size_t slot) const { return mFds[slot % mFds.size()].get(); }
    // False when the slot holds no connection (errno EBADF), or it would not take the chunks
    // (errno EAGAIN while it is full).
    bool send(size_t slot, const std::vector<Chunk>& chunks) const {
        if (fd(slot) >= 0) return sendChunks(fd(slot), chunks);
        errno = EBADF;
        return false;
    }
    // The same chunks up to times times, until one does not go; after every 16th, between (so
    // that a victim served by this thread reads meanwhile).
    void sendRepeated(size_t slot, size_t times, const std::vector<Chunk>& chunks,
                      void (*between)() = nullptr) const {
        for (size_t i = 0; i < times && send(slot, chunks); ++i) {
            if (between != nullptr && i % 16 == 15) between();
        }
    }
    void drain(size_t slot) {
        if (fd(slot) >= 0 && !drainConnection(fd(slot))) close(slot);
    }
    void close(size_t slot) { mFds[slot % mFds.size()].reset(); }
    void closeAll() {
        for (auto& fd : mFds) fd.reset();
    }

private:
    std::vector<android::hardware::details::UniqueFd> mFds;
};

}  // namespace zorva_fuzz
