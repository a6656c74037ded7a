// SPDX-License-Identifier: Apache-2.0
#include "Framing.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "Limits.h"

namespace android::hardware::details {

namespace {

constexpr size_t kControlSpace = CMSG_SPACE(kChunkFds * sizeof(int));

status_t waitWritable(int fd, int stallMs) {
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        int n = ::poll(&p, 1, stallMs);
        if (n > 0) return (p.revents & (POLLERR | POLLHUP)) ? DEAD_OBJECT : OK;
        if (n == 0) return TIMED_OUT;
        if (errno != EINTR) return UNKNOWN_ERROR;
    }
}

// A message goes out as two pieces: a parcel's data, and the table and trailer after it.
constexpr size_t kMaxPieces = 2;

status_t sendOnce(int fd, msghdr* msg) {
    for (;;) {
        if (::sendmsg(fd, msg, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return OK;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return WOULD_BLOCK;
        return errno == ENOBUFS || errno == ENOMEM ? NO_MEMORY : DEAD_OBJECT;
    }
}

// Sends one chunk; stallMs 0 answers WOULD_BLOCK at once when the socket is full.
status_t sendChunk(int fd, const iovec* iov, size_t iovCount, const int* fds, size_t fdCount,
                   int stallMs) {
    alignas(cmsghdr) uint8_t control[kControlSpace];
    msghdr msg{};
    msg.msg_iov = const_cast<iovec*>(iov);
    msg.msg_iovlen = iovCount;
    if (fdCount) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(fdCount * sizeof(int));
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(fdCount * sizeof(int));
        memcpy(CMSG_DATA(cmsg), fds, fdCount * sizeof(int));
    }
    for (;;) {
        status_t err = sendOnce(fd, &msg);
        if (err != WOULD_BLOCK || stallMs == 0) return err;
        if ((err = waitWritable(fd, stallMs)) != OK) return err;
    }
}

// The slices of the pieces that hold the message's bytes [start, start + size); empty pieces
// are left out.
size_t sliceOf(const Piece* pieces, size_t pieceCount, size_t start, size_t size, iovec* out) {
    size_t count = 0;
    for (size_t i = 0; i < pieceCount && size > 0; ++i) {
        if (start >= pieces[i].size) {
            start -= pieces[i].size;
            continue;
        }
        size_t take = std::min(size, pieces[i].size - start);
        out[count++] = {const_cast<uint8_t*>(pieces[i].data + start), take};
        size -= take;
        start = 0;
    }
    return count;
}

// One receive buffer per thread: a chunk is consumed before the next is read.
uint8_t* chunkBuffer() {
    thread_local std::vector<uint8_t> buffer(sizeof(ChunkHeader) + kChunkBytes);
    return buffer.data();
}

}  // namespace

status_t sendMessage(int fd, Piece head, Piece tail, const int* fds, size_t fdCount, int stallMs,
                     OutputQueue* queue) {
    const Piece pieces[kMaxPieces] = {head, tail};
    uint64_t size = uint64_t{head.size} + tail.size;
    if (size > kMaxMessageBytes || fdCount > kMaxMessageFds) return FAILED_TRANSACTION;
    ChunkHeader header{kChunkMagic, 0, static_cast<uint32_t>(size), static_cast<uint32_t>(fdCount)};
    size_t sentBytes = 0;
    size_t sentFds = 0;
    bool queueing = queue != nullptr && !queue->empty();
    do {
        size_t bytes = std::min<size_t>(kChunkBytes, size - sentBytes);
        header.fdCount = static_cast<uint32_t>(std::min(kChunkFds, fdCount - sentFds));
        iovec iov[1 + kMaxPieces] = {{&header, sizeof(header)}};
        size_t iovCount = 1 + sliceOf(pieces, kMaxPieces, sentBytes, bytes, iov + 1);
        status_t err = WOULD_BLOCK;
        if (!queueing) {
            err = sendChunk(fd, iov, iovCount, fds + sentFds, header.fdCount,
                            queue != nullptr ? 0 : stallMs);
        }
        if (err == WOULD_BLOCK && queue != nullptr) {
            // This chunk and every later one wait in the queue, in order.
            queueing = true;
            std::vector<uint8_t> chunk;
            chunk.reserve(sizeof(header) + bytes);
            for (size_t i = 0; i < iovCount; ++i) {
                const uint8_t* base = static_cast<const uint8_t*>(iov[i].iov_base);
                chunk.insert(chunk.end(), base, base + iov[i].iov_len);
            }
            err = queue->push(chunk.data(), chunk.size(), fds + sentFds, header.fdCount);
        }
        if (err != OK) return err;
        sentBytes += bytes;
        sentFds += header.fdCount;
    } while (sentBytes < size || sentFds < fdCount);
    return OK;
}

OutputQueue::~OutputQueue() {
    if (mBudget != nullptr) mBudget->give(mBytes);
}

status_t OutputQueue::push(const uint8_t* bytes, size_t size, const int* fds, size_t fdCount) {
    if (mBudget != nullptr && !mBudget->take(size)) return NO_MEMORY;
    Chunk chunk;
    chunk.bytes.assign(bytes, bytes + size);
    chunk.fds = PeerFds(mCloser, mPeer);
    chunk.fds.reserve(fdCount);
    for (size_t i = 0; i < fdCount; ++i) {
        int copy = fcntl(fds[i], F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            if (mBudget != nullptr) mBudget->give(size);
            return NO_MEMORY;
        }
        chunk.fds.push_back(copy);
    }
    if (mChunks.empty()) mSince = std::chrono::steady_clock::now();
    mBytes += size;
    mChunks.push_back(std::move(chunk));
    return OK;
}

status_t OutputQueue::flush(int fd, int stallMs) {
    while (!mChunks.empty()) {
        Chunk& chunk = mChunks.front();
        std::vector<int> fds(chunk.fds.begin(), chunk.fds.end());
        iovec iov{chunk.bytes.data(), chunk.bytes.size()};
        status_t err = sendChunk(fd, &iov, 1, fds.data(), fds.size(), stallMs);
        if (err == WOULD_BLOCK) return OK;
        if (err != OK) return err;
        mBytes -= chunk.bytes.size();
        if (mBudget != nullptr) mBudget->give(chunk.bytes.size());
        mChunks.pop_front();
        mSince = std::chrono::steady_clock::now();
    }
    return OK;
}

status_t sendMessage(int fd, const uint8_t* data, size_t size, const int* fds, size_t fdCount,
                     int stallMs) {
    return sendMessage(fd, Piece{data, size}, Piece{nullptr, 0}, fds, fdCount, stallMs);
}

bool ByteBudget::take(size_t bytes) {
    size_t used = mUsed.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (used > mLimit) {
        mUsed.fetch_sub(bytes, std::memory_order_relaxed);
        return false;
    }
    mSinceBurst.fetch_add(bytes, std::memory_order_relaxed);
    return true;
}

bool ByteBudget::burstEnded() {
    if (used() != 0 || mSinceBurst.load(std::memory_order_relaxed) < kBurstBytes) return false;
    mSinceBurst.store(0, std::memory_order_relaxed);
    return true;
}

MessageAssembler& MessageAssembler::operator=(MessageAssembler&& other) noexcept {
    reset();
    mBudget = other.mBudget;
    mCloser = other.mCloser;
    mSender = other.mSender;
    mActive = std::exchange(other.mActive, false);
    mTotals = other.mTotals;
    mDeadline = other.mDeadline;
    mCharged = std::exchange(other.mCharged, 0);
    mPartial = std::move(other.mPartial);
    return *this;
}

void MessageAssembler::reset() {
    if (mBudget != nullptr) mBudget->give(mCharged);
    mCharged = 0;
    mActive = false;
    mPartial = Message{};
}

MessageAssembler::Result MessageAssembler::acceptChunk(const uint8_t* chunk, size_t size,
                                                       PeerFds* fds, Message* out) {
    ChunkHeader header;
    if (size < sizeof(header)) return Result::kError;
    memcpy(&header, chunk, sizeof(header));
    size_t payload = size - sizeof(header);
    if (header.magic != kChunkMagic || header.fdCount != fds->size()) return Result::kError;
    const bool starting = !mActive;
    if (starting) {
        if (header.totalBytes > kMaxMessageBytes || header.totalFds > kMaxMessageFds) {
            return Result::kError;
        }
        mTotals = header;
        mActive = true;
    } else if (header.totalBytes != mTotals.totalBytes || header.totalFds != mTotals.totalFds) {
        return Result::kError;
    }
    if (payload > mTotals.totalBytes - mPartial.bytes.size() ||
        fds->size() > mTotals.totalFds - mPartial.fds.size()) {
        return Result::kError;
    }
    // Only what waits for more chunks counts: a message that is whole at once (most are) costs
    // one chunk buffer and never meets the budget.
    const bool whole = mPartial.bytes.size() + payload == mTotals.totalBytes &&
                       mPartial.fds.size() + fds->size() == mTotals.totalFds;
    if (mBudget != nullptr && !whole) {
        if (!mBudget->take(payload)) return Result::kNoRoom;
        mCharged += payload;
    }
    if (starting) {
        // Only a message that waits for more chunks needs the clock.
        if (!whole) mDeadline = Clock::now() + std::chrono::milliseconds(kPartialMessageMs);
        mPartial.bytes.reserve(mTotals.totalBytes);
    }
    mPartial.bytes.insert(mPartial.bytes.end(), chunk + sizeof(header), chunk + size);
    if (mPartial.fds.empty()) {
        // Most messages come in one chunk: its descriptors are the message's, as they are.
        mPartial.fds = std::move(*fds);
    } else {
        mPartial.fds.reserve(mTotals.totalFds);
        mPartial.fds.append(std::move(*fds));
    }
    if (mPartial.bytes.size() < mTotals.totalBytes || mPartial.fds.size() < mTotals.totalFds) {
        return Result::kNeedMore;
    }
    *out = std::move(mPartial);
    reset();
    return Result::kMessage;
}

MessageAssembler::Result MessageAssembler::readChunks(int fd, Message* out, bool wait) {
    uint8_t* buffer = chunkBuffer();
    // Bounded, so that one busy peer cannot keep a serving thread from the others.
    for (size_t chunk = 0; chunk < kChunksPerRead; ++chunk) {
        iovec iov{buffer, sizeof(ChunkHeader) + kChunkBytes};
        alignas(cmsghdr) uint8_t control[kControlSpace];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        // Once a message has started, waits go through poll, which keeps its deadline.
        const bool block = wait && !mActive;
        ssize_t n = ::recvmsg(fd, &msg, (block ? 0 : MSG_DONTWAIT) | MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return Result::kNeedMore;
            reset();
            return Result::kClosed;
        }
        // Every descriptor that arrived is owned from here on, whatever happens next.
        PeerFds fds(mCloser, mSender);
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            fds.reserve(fds.size() + count);
            for (size_t i = 0; i < count; ++i) {
                int received;
                memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                fds.push_back(received);
            }
        }
        if (n == 0) {
            reset();
            return Result::kClosed;
        }
        // The control buffer holds the most descriptors a chunk may carry: descriptors cut off
        // are ours to blame (we are at our limit); bytes cut off, the peer's.
        Result result = (msg.msg_flags & MSG_TRUNC) ? Result::kError
                        : (msg.msg_flags & MSG_CTRUNC)
                                ? Result::kNoRoom
                                : acceptChunk(buffer, static_cast<size_t>(n), &fds, out);
        if (result == Result::kError || result == Result::kNoRoom) reset();
        if (result != Result::kNeedMore) return result;
    }
    return Result::kNeedMore;
}

MessageAssembler::Result MessageAssembler::readMessage(int fd, Message* out, int timeoutMs) {
    // The clock is read only for a deadline: the caller's, or that of a message under way.
    Clock::time_point end{};
    if (timeoutMs >= 0) end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Without a limit the first receive may block; with one, every wait goes through poll.
        Result result = readChunks(fd, out, timeoutMs < 0);
        if (result != Result::kNeedMore) return result;
        // The caller's limit, or the deadline of a message that has started to arrive.
        const bool limited = timeoutMs >= 0 || mActive;
        const Clock::time_point until = timeoutMs < 0 ? mDeadline
                                        : mActive     ? std::min(end, mDeadline)
                                                      : end;
        int waitMs = -1;
        if (limited) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) {
                reset();
                return Result::kTimedOut;
            }
            waitMs = static_cast<int>(left);
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) < 0 && errno != EINTR) return Result::kClosed;
    }
}

}  // namespace android::hardware::details
