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

}  // namespace

MessageTarget targetIn(Parcel* parcel) {
    thread_local ReceiveBuffer buffer;
    return targetIn(parcel, buffer);
}

namespace {

// Queues the chunk that the pieces of iov make: it and every later one wait in order.
status_t queueChunk(OutputQueue* queue, const iovec* iov, size_t iovCount, const int* fds,
                    size_t fdCount) {
    std::vector<uint8_t> chunk;
    for (size_t i = 0; i < iovCount; ++i) {
        const uint8_t* base = static_cast<const uint8_t*>(iov[i].iov_base);
        chunk.insert(chunk.end(), base, base + iov[i].iov_len);
    }
    return queue->push(chunk.data(), chunk.size(), fds, fdCount);
}

}  // namespace

status_t sendMessage(int fd, const Piece* pieces, size_t pieceCount, const int* fds, size_t fdCount,
                     int stallMs, OutputQueue* queue, bool joinQueue) {
    if (pieceCount > kMaxPieces) return FAILED_TRANSACTION;
    // The header and the pieces that hold bytes, as a message of one chunk goes out.
    ChunkHeader header{kChunkMagic, 0, 0, static_cast<uint32_t>(fdCount)};
    iovec iov[1 + kMaxPieces];
    iov[0] = {&header, sizeof(header)};
    size_t iovCount = 1;
    uint64_t size = 0;
    for (size_t i = 0; i < pieceCount; ++i) {
        if (pieces[i].size == 0) continue;
        iov[iovCount++] = {const_cast<uint8_t*>(pieces[i].data), pieces[i].size};
        size += pieces[i].size;
    }
    if (size > kMaxMessageBytes || fdCount > kMaxMessageFds) return FAILED_TRANSACTION;
    header.totalBytes = static_cast<uint32_t>(size);
    // What does not join the queue waits for it to go out first.
    if (queue != nullptr && !joinQueue) {
        if (!queue->empty()) {
            status_t err = queue->flush(fd, stallMs);
            if (err == OK && !queue->empty()) err = TIMED_OUT;
            if (err != OK) return err;
        }
        queue = nullptr;  // sent from here on as without one
    }
    const int chunkStallMs = queue != nullptr ? 0 : stallMs;
    // Behind what is queued, every chunk is queued too.
    bool queueing = queue != nullptr && !queue->empty();
    if (!queueing && size <= kChunkBytes && fdCount <= kChunkFds) {
        // One chunk, as a call's messages are: the pieces go out as they lie.
        header.fdCount = static_cast<uint32_t>(fdCount);
        status_t err = sendChunk(fd, iov, iovCount, fds, fdCount, chunkStallMs);
        if (err == WOULD_BLOCK && queue != nullptr)
            err = queueChunk(queue, iov, iovCount, fds, fdCount);
        return err;
    }
    size_t sentBytes = 0;
    size_t sentFds = 0;
    do {
        size_t bytes = std::min<size_t>(kChunkBytes, size - sentBytes);
        header.fdCount = static_cast<uint32_t>(std::min(kChunkFds, fdCount - sentFds));
        iovCount = 1 + sliceOf(pieces, pieceCount, sentBytes, bytes, iov + 1);
        status_t err = WOULD_BLOCK;
        if (!queueing)
            err = sendChunk(fd, iov, iovCount, fds + sentFds, header.fdCount, chunkStallMs);
        if (err == WOULD_BLOCK && queue != nullptr) {
            queueing = true;
            err = queueChunk(queue, iov, iovCount, fds + sentFds, header.fdCount);
        }
        if (err != OK) return err;
        sentBytes += bytes;
        sentFds += header.fdCount;
    } while (sentBytes < size || sentFds < fdCount);
    return OK;
}

OutputQueue::~OutputQueue() {
    if (mBudget != nullptr) mBudget->give(mBytes);
    for (Chunk& chunk : mChunks) letGoOf(&chunk);
}

status_t OutputQueue::push(const uint8_t* bytes, size_t size, const int* fds, size_t fdCount) {
    if (mBudget != nullptr && !mBudget->take(size)) return NO_MEMORY;
    Chunk chunk;
    chunk.bytes.assign(bytes, bytes + size);
    chunk.fds.reserve(fdCount);
    for (size_t i = 0; i < fdCount; ++i) {
        const int copy = fcntl(fds[i], F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            if (mBudget != nullptr) mBudget->give(size);
            for (int made : chunk.fds) ::close(made);  // ours alone: nobody else holds them yet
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
        iovec iov{chunk.bytes.data(), chunk.bytes.size()};
        status_t err = sendChunk(fd, &iov, 1, chunk.fds.data(), chunk.fds.size(), stallMs);
        if (err == WOULD_BLOCK) return OK;
        if (err != OK) return err;
        mBytes -= chunk.bytes.size();
        if (mBudget != nullptr) mBudget->give(chunk.bytes.size());
        letGoOf(&chunk);
        mChunks.pop_front();
        mSince = std::chrono::steady_clock::now();
    }
    return OK;
}

status_t sendMessage(int fd, const uint8_t* data, size_t size, const int* fds, size_t fdCount,
                     int stallMs) {
    const Piece piece{data, size};
    return sendMessage(fd, &piece, 1, fds, fdCount, stallMs);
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

// What one receive brought, owned until the message takes it; let go of as the assembler does.
class MessageAssembler::ReceivedFds {
public:
    ReceivedFds(msghdr* msg, DescriptorCloser* closer, pid_t peer) : mCloser(closer), mPeer(peer) {
        for (cmsghdr* c = CMSG_FIRSTHDR(msg); c != nullptr; c = CMSG_NXTHDR(msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count && mCount < kChunkFds; ++i) {
                memcpy(&mFds[mCount++], CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            }
        }
    }
    ~ReceivedFds() {
        if (mCount != 0) letGo(mCloser, mFds, mCount, mPeer);
    }
    ReceivedFds(const ReceivedFds&) = delete;
    ReceivedFds& operator=(const ReceivedFds&) = delete;

    size_t size() const { return mCount; }
    void moveTo(ParcelFds* fds) {
        fds->append(mFds, mCount);
        mCount = 0;
    }
    void moveTo(std::vector<int>* fds) {
        fds->insert(fds->end(), mFds, mFds + mCount);
        mCount = 0;
    }

private:
    DescriptorCloser* const mCloser;
    const pid_t mPeer;
    int mFds[kChunkFds];
    size_t mCount = 0;
};

void MessageAssembler::reset() {
    if (mBudget != nullptr) mBudget->give(mCharged);
    mCharged = 0;
    mActive = false;
    mPartialBytes.clear();
    if (!mPartialFds.empty()) letGo(mCloser, mPartialFds.data(), mPartialFds.size(), mPeer);
    mPartialFds.clear();
}

MessageAssembler::Result MessageAssembler::acceptChunk(const ChunkHeader& header,
                                                       const uint8_t* direct, size_t directSize,
                                                       const uint8_t* rest, size_t restSize,
                                                       ReceivedFds* fds,
                                                       const MessageTarget& target) {
    const size_t payload = directSize + restSize;
    if (header.magic != kChunkMagic || header.fdCount != fds->size()) return Result::kError;
    const bool starting = !mActive;
    if (starting) {
        if (header.totalBytes > kMaxMessageBytes || header.totalFds > kMaxMessageFds) {
            return Result::kError;
        }
        mTotals = header;
    } else if (header.totalBytes != mTotals.totalBytes || header.totalFds != mTotals.totalFds) {
        return Result::kError;
    }
    if (payload > mTotals.totalBytes - mPartialBytes.size() ||
        fds->size() > mTotals.totalFds - mPartialFds.size()) {
        return Result::kError;
    }
    const bool whole = mPartialBytes.size() + payload == mTotals.totalBytes &&
                       mPartialFds.size() + fds->size() == mTotals.totalFds;
    if (starting && whole) {
        // Most messages: one chunk, received where it stays. Only what did not fit the target's
        // room came through the thread's buffer.
        target.bytes.resize(directSize);
        target.bytes.append(rest, restSize);
        fds->moveTo(&target.fds);
        return Result::kMessage;
    }
    // Only what waits for more chunks counts against the budget, and needs the clock.
    if (mBudget != nullptr) {
        if (!mBudget->take(payload)) return Result::kNoRoom;
        mCharged += payload;
    }
    if (starting) {
        mActive = true;
        mDeadline = Clock::now() + std::chrono::milliseconds(kPartialMessageMs);
        mPartialBytes.reserve(mTotals.totalBytes);
    }
    mPartialBytes.append(direct, directSize);
    mPartialBytes.append(rest, restSize);
    fds->moveTo(&mPartialFds);
    if (!whole) return Result::kNeedMore;
    target.bytes.take(mPartialBytes);
    target.fds.append(mPartialFds.data(), mPartialFds.size());
    mPartialFds.clear();
    reset();
    return Result::kMessage;
}

MessageAssembler::Result MessageAssembler::readChunks(int fd, const MessageTarget& target,
                                                      bool wait) {
    uint8_t* buffer = target.spill;
    // Bounded, so that one busy peer cannot keep a serving thread from the others.
    for (size_t chunk = 0; chunk < kChunksPerRead; ++chunk) {
        // The first chunk of a message lands in the target's room first, the rest (and every
        // later chunk) in the thread's buffer.
        ChunkHeader header;
        const size_t direct = mActive ? 0 : target.bytes.capacity();
        iovec iov[3] = {
                {&header, sizeof(header)}, {target.bytes.data(), direct}, {buffer, kChunkBytes}};
        alignas(cmsghdr) uint8_t control[kControlSpace];
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = 3;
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
        ReceivedFds fds(&msg, mCloser, mPeer);
        if (n == 0) {
            reset();
            return Result::kClosed;
        }
        // The control buffer holds the most descriptors a chunk may carry: descriptors cut off
        // are ours to blame (we are at our limit); bytes cut off, the peer's.
        Result result;
        if (msg.msg_flags & MSG_TRUNC || static_cast<size_t>(n) < sizeof(header)) {
            result = Result::kError;
        } else if (msg.msg_flags & MSG_CTRUNC) {
            result = Result::kNoRoom;
        } else {
            const size_t payload = static_cast<size_t>(n) - sizeof(header);
            const size_t inTarget = std::min(payload, direct);
            result = acceptChunk(header, target.bytes.data(), inTarget, buffer, payload - inTarget,
                                 &fds, target);
        }
        if (result == Result::kError || result == Result::kNoRoom) reset();
        if (result != Result::kNeedMore) return result;
    }
    return Result::kNeedMore;
}

MessageAssembler::Result MessageAssembler::readMessage(int fd, const MessageTarget& target,
                                                       int timeoutMs) {
    // The clock is read only for a deadline: the caller's, or that of a message under way.
    Clock::time_point end{};
    if (timeoutMs >= 0) end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Without a limit the first receive may block; with one, every wait goes through poll.
        Result result = readChunks(fd, target, timeoutMs < 0);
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
