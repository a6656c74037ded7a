// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "Limits.h"
#include "RawPeer.h"
#include "TestSupport.h"
#include "transport/connection/Connection.h"
#include "transport/framing/Framing.h"

namespace zorva_test {
namespace {

using namespace android;
using namespace android::hardware::details;
using android::hardware::Parcel;
using Result = MessageAssembler::Result;

// Gives each test a connected pair of sockets and an assembler, and checks afterwards that as many
// descriptors are open as before. Tests about broken input rely on that count to prove that
// received descriptors were closed.
class FramingTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFdsBefore = countFds(getpid());
        int pair[2];
        // SOCK_SEQPACKET keeps the bounds of each send, so a chunk is received as one unit.
        // SOCK_NONBLOCK makes a full or an empty socket report so at once.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair), 0);
        mWriter.reset(pair[0]);
        mReader.reset(pair[1]);
    }
    void TearDown() override {
        // Both ends must be closed before the count, which was taken before the pair existed. The
        // assembler is still alive here, so a descriptor it holds on to counts as leaked.
        mWriter.reset();
        mReader.reset();
        EXPECT_EQ(countFds(getpid()), mFdsBefore) << "a descriptor leaked";
    }

    void sendRaw(const void* bytes, size_t size, size_t fds) {
        ASSERT_TRUE(sendChunk(mWriter.get(), bytes, size, fds));
    }

    // What the assembler received into its target.
    std::vector<uint8_t> bytesOf(const Parcel& parcel) { return ParcelWire::bytes(parcel); }

    size_t mFdsBefore = 0;
    UniqueFd mWriter, mReader;
    // Optional so that a test can put a fresh assembler in its place with emplace().
    std::optional<MessageAssembler> mAssembler{std::in_place};
};

TEST_F(FramingTest, MegabyteWithThousandDescriptorsReassembles) {
    std::vector<uint8_t> bytes((1u << 20) + 123);
    // Mixing in the higher bits makes neighbouring blocks of 256 differ: index 0 gives 0, index
    // 256 gives 1. A block lost, doubled or out of order would therefore show in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i ^ (i >> 8));
    std::vector<UniqueFd> fds;
    std::vector<int> raw;
    for (int i = 0; i < 1024; ++i) {
        fds.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw.push_back(fds.back().get());
    }
    status_t sent = UNKNOWN_ERROR;
    // Sending runs on its own thread because a message this large need not fit into the socket:
    // the reader has to empty it meanwhile. The result in sent may be read only after join().
    std::thread writer([&] {
        sent = sendMessage(mWriter.get(), bytes.data(), bytes.size(), raw.data(), raw.size(), -1);
    });
    Parcel message;
    ASSERT_EQ(mAssembler->readMessage(mReader.get(), targetIn(&message)), Result::kMessage);
    writer.join();
    EXPECT_EQ(sent, OK);
    EXPECT_EQ(bytesOf(message), bytes);
    const ParcelFds& received = ParcelWire::fds(message);
    ASSERT_EQ(received.size(), 1024u);
    for (int fd : received) ASSERT_GE(fcntl(fd, F_GETFD), 0);
    // Close-on-exec belongs to each descriptor and does not travel with it, so the receiving side
    // has to set it anew.
    EXPECT_TRUE(fcntl(received[0], F_GETFD) & FD_CLOEXEC);
}

// A message of one chunk is received into the parcel's own room as far as it goes, the rest
// through the thread's buffer; one of more chunks gathers apart. Each arrives whole either way.
TEST_F(FramingTest, MessagesOfEverySizeArriveWhole) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{511}, size_t{512}, size_t{513}, size_t{4096},
                        kChunkBytes, kChunkBytes + 1}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(size);
        // The pattern starts at 1, not 0, so even the message of one byte differs from memory that
        // was merely zeroed.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        UniqueFd attached(open("/dev/null", O_RDONLY | O_CLOEXEC));
        const int fds[] = {attached.get()};
        status_t sent = UNKNOWN_ERROR;
        std::thread writer(
                [&] { sent = sendMessage(mWriter.get(), bytes.data(), size, fds, 1, -1); });
        Parcel message;
        ASSERT_EQ(mAssembler->readMessage(mReader.get(), targetIn(&message)), Result::kMessage);
        writer.join();
        EXPECT_EQ(sent, OK);
        EXPECT_EQ(bytesOf(message), bytes);
        EXPECT_EQ(ParcelWire::fds(message).size(), 1u);
    }
}

// The message always spans more than two times kChunkBytes, while the seam between the pieces
// moves. The first and last splits leave one piece empty; the others put the seam just before, on
// and just after a multiple of kChunkBytes.
TEST_F(FramingTest, TwoPiecesSplitAnywhereArriveAsOneMessage) {
    std::vector<uint8_t> bytes(2 * kChunkBytes + 100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i ^ (i >> 8));
    for (size_t split :
         {size_t{0}, kChunkBytes - 5, kChunkBytes, 2 * kChunkBytes + 1, bytes.size()}) {
        SCOPED_TRACE(split);
        status_t sent = UNKNOWN_ERROR;
        std::thread writer([&] {
            // With split equal to bytes.size() the second pointer is one past the end, which is
            // valid as long as its length of zero is respected.
            const Piece pieces[] = {{bytes.data(), split},
                                    {bytes.data() + split, bytes.size() - split}};
            sent = sendMessage(mWriter.get(), pieces, 2, nullptr, 0, -1);
        });
        Parcel message;
        ASSERT_EQ(mAssembler->readMessage(mReader.get(), targetIn(&message)), Result::kMessage);
        writer.join();
        EXPECT_EQ(sent, OK);
        EXPECT_EQ(bytesOf(message), bytes);
    }
}

TEST_F(FramingTest, OversizedMessageIsRefusedBeforeAnythingIsSent) {
    std::vector<uint8_t> bytes(kMaxMessageBytes + 1);
    EXPECT_EQ(sendMessage(mWriter.get(), bytes.data(), bytes.size(), nullptr, 0, -1),
              FAILED_TRANSACTION);
    Parcel message;
    // The socket does not block, so kNeedMore shows that nothing is there to read.
    EXPECT_EQ(mAssembler->readSome(mReader.get(), targetIn(&message)), Result::kNeedMore);
}

// A connection offered a message over either bound refuses it before anything goes out, and
// goes on as it was: the next message arrives whole.
TEST_F(FramingTest, ConnectionRefusesAMessageOverItsBoundsAndGoesOn) {
    ByteBudget budget(kMaxReassemblyBytes);
    std::atomic<uint64_t> serials{1};
    // The connection takes over the writing end and closes it when the test body returns, before
    // TearDown() counts. The budget and the serials are declared first because it keeps pointers
    // to them and must be destroyed before they are.
    Connection connection(std::move(mWriter), getpid(), getuid(),
                          {&budget, nullptr, &serials, nullptr, nullptr});
    // With the trailer, the data of the first is one byte too many.
    const std::vector<uint8_t> bytes(kMaxMessageBytes - sizeof(Trailer) + 1);
    const std::vector<int> fds(kMaxMessageFds + 1, -1);
    Envelope head;
    head.kind = Kind::kTransaction;
    EXPECT_EQ(connection.send(head, bytes.data(), bytes.size(), {}, nullptr, 0, 0),
              FAILED_TRANSACTION);
    // Eight bytes are well within the byte bound, so only the number of descriptors can cause this
    // refusal.
    EXPECT_EQ(connection.send(head, bytes.data(), 8, {}, fds.data(), fds.size(), 0),
              FAILED_TRANSACTION);
    EXPECT_FALSE(connection.broken());
    // The status 7 marks this reply. Had any part of a refused message gone out, the reader would
    // meet that first and not get this one whole.
    ASSERT_EQ(connection.sendSimple(Kind::kReply, 0, 7, 1000), OK);
    Parcel message;
    ASSERT_EQ(mAssembler->readMessage(mReader.get(), targetIn(&message), 5000), Result::kMessage);
    Envelope received;
    ASSERT_EQ(decodeBody(&ParcelWire::receiveData(&message), &received), OK);
    EXPECT_EQ(received.kind, Kind::kReply);
    EXPECT_EQ(received.status, 7);
}

// Refused before it waits for anything: the replies queued ahead of a request too large stay
// queued, and the connection goes on.
TEST_F(FramingTest, ConnectionRefusesATooLargeRequestBeforeItsQueuedReplies) {
    ByteBudget budget(kMaxReassemblyBytes);
    std::atomic<uint64_t> serials{1};
    Connection connection(std::move(mWriter), getpid(), getuid(),
                          {&budget, nullptr, &serials, nullptr, nullptr});
    connection.queueReplies(&budget);
    // Nobody reads the other end, so the socket fills up and a reply has to stay in the queue. The
    // bound only keeps the loop finite should that never happen.
    for (int i = 0; !connection.hasQueued(); ++i) {
        ASSERT_LT(i, 1 << 20);
        ASSERT_EQ(connection.sendSimple(Kind::kReply, 0, 0, 0), OK);
    }
    const std::vector<int> fds(kMaxMessageFds + 1, -1);
    Envelope head;
    head.kind = Kind::kTransaction;
    const uint8_t data[8] = {};
    // The reason matters as much as the refusal: waiting behind the queue with no reader would end
    // in a timeout, not in FAILED_TRANSACTION.
    EXPECT_EQ(connection.send(head, data, sizeof(data), {}, fds.data(), fds.size(), 0),
              FAILED_TRANSACTION);
    EXPECT_FALSE(connection.broken());
    EXPECT_TRUE(connection.hasQueued());
}

// What does not join a queue goes after what it holds: it waits, within its stall limit, for the
// queue to go out first (TIMED_OUT while nobody reads), and then arrives behind it, in order.
TEST_F(FramingTest, MessageThatDoesNotJoinTheQueueGoesAfterIt) {
    OutputQueue queue;
    std::vector<uint8_t> bytes(kChunkBytes);
    size_t queued = 0;
    // Sent at once until the socket is full; the last of them waits in the queue.
    while (queue.empty()) {
        // Each message carries its number in its first byte. Stopping at 255 keeps the numbers
        // from wrapping round, so the order can be checked without doubt.
        ASSERT_LT(queued, 255u);
        const Piece piece{bytes.data(), bytes.size()};
        bytes[0] = static_cast<uint8_t>(queued++);
        ASSERT_EQ(sendMessage(mWriter.get(), &piece, 1, nullptr, 0, 0, &queue), OK);
    }
    const uint8_t last[] = {0xee};
    const Piece lastPiece{last, sizeof(last)};
    // The last argument keeps the message out of the queue. After this timeout nothing of it may
    // have gone out, since it is sent again below and must arrive once.
    EXPECT_EQ(sendMessage(mWriter.get(), &lastPiece, 1, nullptr, 0, 50, &queue, false), TIMED_OUT);
    std::vector<uint8_t> firsts;
    std::thread reader([&] {
        // Reads the numbered messages and the one behind them, queued + 1 in all. On a failed read
        // it gives up, and the size check after the join reports it.
        for (size_t i = 0; i <= queued; ++i) {
            Parcel message;
            if (mAssembler->readMessage(mReader.get(), targetIn(&message), 5000) !=
                Result::kMessage) {
                return;
            }
            firsts.push_back(bytesOf(message).at(0));
        }
    });
    EXPECT_EQ(sendMessage(mWriter.get(), &lastPiece, 1, nullptr, 0, 5000, &queue, false), OK);
    reader.join();
    EXPECT_TRUE(queue.empty());
    // Has to be an ASSERT: the lines after it index firsts and call back(), which need the
    // elements to exist.
    ASSERT_EQ(firsts.size(), queued + 1);
    for (size_t i = 0; i < queued; ++i) EXPECT_EQ(firsts[i], static_cast<uint8_t>(i)) << i;
    EXPECT_EQ(firsts.back(), 0xee);
}

TEST_F(FramingTest, PeerThatNeverReadsStallsTheSenderOnlyBriefly) {
    // 4 MiB is within the byte bound, or the result would be FAILED_TRANSACTION, yet more than the
    // socket takes without a reader.
    std::vector<uint8_t> bytes(4u << 20);
    EXPECT_EQ(sendMessage(mWriter.get(), bytes.data(), bytes.size(), nullptr, 0, 50), TIMED_OUT);
}

TEST_F(FramingTest, HangUpMidMessageClosesWhatArrived) {
    // Announces 1000 bytes and 10 descriptors in total but brings only three descriptors and no
    // data, so the message is still open when the writer hangs up.
    ChunkHeader header{kChunkMagic, 3, 1000, 10};
    sendRaw(&header, sizeof(header), 3);
    mWriter.reset();
    Parcel message;
    EXPECT_EQ(mAssembler->readMessage(mReader.get(), targetIn(&message)), Result::kClosed);
}

// One row is one or two chunks that break a rule of the framing. The header says what is claimed
// and the fds fields what is really attached, so the two can be made to disagree.
struct BrokenChunk {
    const char* guards;
    ChunkHeader first;
    size_t firstFds;
    bool second;  // a second chunk with a header of the same totals and one payload byte
    ChunkHeader next;
    size_t nextFds;
    size_t shortBy;  // bytes cut from the first chunk's header
};

TEST_F(FramingTest, BrokenChunksEndTheConnectionAndCloseTheirDescriptors) {
    const uint32_t m = kChunkMagic;
    // A header lists the magic, the descriptors in this chunk, the total bytes and the total
    // descriptors. In the last row each chunk is fine alone, but 1 + 1 descriptors exceed the
    // total of 1. In the row before it the total bytes go from 4 to 5.
    const BrokenChunk rows[] = {
            {"a chunk shorter than its header", {m, 0, 0, 0}, 2, false, {}, 0, 4},
            {"a chunk without the magic", {m + 1, 0, 4, 0}, 0, false, {}, 0, 0},
            {"totals over the byte limit",
             {m, 0, uint32_t(kMaxMessageBytes) + 1, 0},
             0,
             false,
             {},
             0,
             0},
            {"totals over the descriptor limit",
             {m, 0, 4, uint32_t(kMaxMessageFds) + 1},
             0,
             false,
             {},
             0,
             0},
            {"more descriptors than the header claims", {m, 1, 4, 1}, 3, false, {}, 0, 0},
            {"fewer descriptors than the header claims", {m, 3, 4, 3}, 1, false, {}, 0, 0},
            {"a chunk that changes the totals", {m, 1, 4, 2}, 1, true, {m, 1, 5, 2}, 1, 0},
            {"more descriptors than the totals", {m, 1, 4, 1}, 1, true, {m, 1, 4, 1}, 1, 0},
    };
    for (const BrokenChunk& row : rows) {
        SCOPED_TRACE(row.guards);
        // A new assembler for each row, so that totals or descriptors gathered from the row before
        // cannot cause the error expected here.
        mAssembler.emplace();
        // With shortBy at 4 the chunk ends four bytes before its header does; at 0 the whole
        // header goes out, without payload.
        sendRaw(&row.first, sizeof(ChunkHeader) - row.shortBy, row.firstFds);
        if (row.second) {
            uint8_t chunk[sizeof(ChunkHeader) + 1] = {};
            memcpy(chunk, &row.next, sizeof(row.next));
            sendRaw(chunk, sizeof(chunk), row.nextFds);
        }
        Parcel message;
        EXPECT_EQ(mAssembler->readMessage(mReader.get(), targetIn(&message)), Result::kError);
        // Drain what the failed read left queued, so the next row starts clean.
        while (mAssembler->readSome(mReader.get(), targetIn(&message)) != Result::kNeedMore) {
            // Leaves nothing of the broken message behind for the next read.
            mAssembler.emplace();
        }
    }
}

}  // namespace
}  // namespace zorva_test
