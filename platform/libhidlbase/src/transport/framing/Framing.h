// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <utils/Errors.h>

#include <hwbinder/Parcel.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "DescriptorCloser.h"
#include "MessageFormat.h"
#include "UniqueFd.h"
#include "parcel/ParcelWire.h"

// The chunks of a message (MessageFormat.h): sending, and reassembly with its bounds.
namespace android::hardware::details {

// Where the chunks one thread receives put what does not fit the target's room: kChunkBytes,
// made on the first receive. One per thread will do, since a chunk is consumed before the next is
// read; the thread hands it down to each receive.
class ReceiveBuffer {
public:
    uint8_t* data() {
        if (mBytes == nullptr) mBytes.reset(new uint8_t[kChunkBytes]);
        return mBytes.get();
    }

private:
    std::unique_ptr<uint8_t[]> mBytes;
};

// Where a message goes as it arrives: the room of the (empty) parcel that will hold it, and the
// receiving thread's buffer for the rest of a chunk. The descriptors put there are the parcel's
// to close.
struct MessageTarget {
    ParcelBytes& bytes;
    ParcelFds& fds;
    uint8_t* spill;  // kChunkBytes
};

// The room of a parcel that holds nothing yet (one just made), the rest in spill; the descriptors
// it receives are peer's, let go of through closer (in place without one).
inline MessageTarget roomOf(Parcel* empty, ReceiveBuffer& spill, DescriptorCloser* closer = nullptr,
                            pid_t peer = 0) {
    return {ParcelWire::receiveData(empty), ParcelWire::receiveFds(empty, closer, peer),
            spill.data()};
}

// The room of parcel, emptied first.
inline MessageTarget targetIn(Parcel* parcel, ReceiveBuffer& spill,
                              DescriptorCloser* closer = nullptr, pid_t peer = 0) {
    parcel->freeData();
    return roomOf(parcel, spill, closer, peer);
}
// The same with the calling thread's own buffer, for those who read messages by hand (tests,
// fuzzers).
MessageTarget targetIn(Parcel* parcel);

// Part of a message's bytes, sent from where it lies.
struct Piece {
    const uint8_t* data;
    size_t size;
};

// Bytes that all connections of a process together may hold for one purpose (messages being
// reassembled, replies waiting to be sent). A connection that would take it over the limit is
// refused (its assembler answers kNoRoom, its queue NO_MEMORY), so peers that stall cannot take
// more than the limit together.
class ByteBudget {
public:
    explicit ByteBudget(size_t limit) : mLimit(limit) {}

    bool take(size_t bytes);
    void give(size_t bytes) { mUsed.fetch_sub(bytes, std::memory_order_relaxed); }
    size_t used() const { return mUsed.load(std::memory_order_relaxed); }
    // True once after a burst has ended: what it took may be given back to the system now.
    bool burstEnded();

private:
    const size_t mLimit;
    std::atomic<size_t> mUsed{0};
    std::atomic<size_t> mSinceBurst{0};
};

// The chunks of messages that could not go out at once, oldest first, each with duplicates of
// its descriptors (the sender's may be closed as soon as the send returns).
class OutputQueue {
public:
    OutputQueue() = default;
    ~OutputQueue();
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;
    // What all queues of the process may hold together; none: only the caller's bounds.
    void setBudget(ByteBudget* budget) { mBudget = budget; }
    // Who closes the duplicates, of which peer may be the last holder but us.
    void setCloser(DescriptorCloser* closer, pid_t peer) {
        mCloser = closer;
        mPeer = peer;
    }

    bool empty() const { return mChunks.empty(); }
    size_t bytes() const { return mBytes; }
    // Since when the queue has made no progress.
    std::chrono::steady_clock::time_point since() const { return mSince; }

    // NO_MEMORY when a descriptor cannot be duplicated, or over the budget.
    status_t push(const uint8_t* bytes, size_t size, const int* fds, size_t fdCount);
    // Sends queued chunks until none is left or the socket is full; with stallMs > 0 it waits
    // that long for room (TIMED_OUT after). OK also when chunks are left.
    status_t flush(int fd, int stallMs = 0);

private:
    struct Chunk {
        std::vector<uint8_t> bytes;
        std::vector<int> fds;  // duplicates, let go of when the chunk goes
    };
    void letGoOf(Chunk* chunk) {
        if (!chunk->fds.empty()) letGo(mCloser, chunk->fds.data(), chunk->fds.size(), mPeer);
    }

    ByteBudget* mBudget = nullptr;
    DescriptorCloser* mCloser = nullptr;
    pid_t mPeer = 0;
    std::deque<Chunk> mChunks;
    size_t mBytes = 0;
    std::chrono::steady_clock::time_point mSince;
};

// A message goes out as at most three pieces: a parcel's data, its binder table, the trailer.
constexpr size_t kMaxPieces = 3;

// Sends one message, its bytes those of the pieces in order. A non-blocking socket that stays
// full for stallMs ends the send with TIMED_OUT (stallMs < 0 waits without bound). With a queue
// the message goes after what the queue holds: joining it, the send never waits and what does not
// go out at once is queued (stallMs is not used); else it waits as above for the queue to go out
// first (TIMED_OUT when some of it stays). FAILED_TRANSACTION, and only it, refuses a
// message too large before anything goes out. Once a chunk has gone out, any failure leaves the
// connection unusable: the caller must close it.
status_t sendMessage(int fd, const Piece* pieces, size_t pieceCount, const int* fds, size_t fdCount,
                     int stallMs, OutputQueue* queue = nullptr, bool joinQueue = true);
status_t sendMessage(int fd, const uint8_t* data, size_t size, const int* fds, size_t fdCount,
                     int stallMs);

// Reassembles the chunks of one connection. A message that has started to arrive must be
// whole within kPartialMessageMs.
class MessageAssembler {
public:
    enum class Result { kNeedMore, kMessage, kClosed, kError, kNoRoom, kTimedOut };
    using Clock = std::chrono::steady_clock;

    // Without a budget only the per-message bounds apply. What arrives from peer and is not
    // taken over goes to closer (without one it is closed in place).
    explicit MessageAssembler(ByteBudget* budget = nullptr, DescriptorCloser* closer = nullptr,
                              pid_t peer = 0)
        : mBudget(budget), mCloser(closer), mPeer(peer) {}
    ~MessageAssembler() { reset(); }
    MessageAssembler(const MessageAssembler&) = delete;
    MessageAssembler& operator=(const MessageAssembler&) = delete;

    // Reads whatever chunks are queued on the socket until a message is complete in target or
    // nothing is left; never waits. A message that comes in one chunk (most do) is received
    // straight into the target, as far as its room goes; one of several chunks gathers here
    // and moves there once whole. kClosed: the peer hung up; kError: the peer broke the
    // protocol; kNoRoom: we had no room for its message (the process's reassembly budget, or
    // descriptors for what it sent). After either of the last two its descriptors are closed
    // and the connection must be dropped.
    Result readSome(int fd, const MessageTarget& target) { return readChunks(fd, target, false); }

    // Waits and reads until a whole message has arrived (or the connection ends). On a
    // blocking socket that is one receive per chunk. With timeoutMs >= 0 it gives up with
    // kTimedOut once that much time has passed without a whole message.
    Result readMessage(int fd, const MessageTarget& target, int timeoutMs = -1);

    // Whether a message started to arrive and is still not whole at now.
    bool overdue(Clock::time_point now) const { return mActive && now >= mDeadline; }
    // Whether part of a message has arrived.
    bool partial() const { return mActive; }

private:
    class ReceivedFds;

    Result readChunks(int fd, const MessageTarget& target, bool wait);
    // Takes one chunk whose payload lies in direct (what landed in the target's room) and then
    // in rest (the thread's buffer).
    Result acceptChunk(const ChunkHeader& header, const uint8_t* direct, size_t directSize,
                       const uint8_t* rest, size_t restSize, ReceivedFds* fds,
                       const MessageTarget& target);
    void reset();

    ByteBudget* mBudget;
    DescriptorCloser* const mCloser;
    const pid_t mPeer;
    bool mActive = false;
    ChunkHeader mTotals{};
    Clock::time_point mDeadline;
    size_t mCharged = 0;  // bytes taken from the budget
    // A message of several chunks, until it is whole.
    ParcelBytes mPartialBytes;
    std::vector<int> mPartialFds;
};

}  // namespace android::hardware::details
