// SPDX-License-Identifier: Apache-2.0
// The registry's closer with closes that really block: the last close of a lingering TCP socket
// waits until the test resets the connection.
#include <android/hardware/zorva/1.0/implementation/HandleCloser.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LingeringSocket.h"
#include "PipeProbe.h"
#include "Wait.h"

using ::android::hardware::hidl_handle;
using ::android::hardware::zorva::V1_0::implementation::HandleCloser;
using testsupport::LingeringSocket;
using testsupport::Pipe;
using testsupport::seesEndOfFile;
using testsupport::waitUntil;

namespace {

constexpr auto kGenerous = std::chrono::seconds(20);

// Hands the closer a handle that owns fd (or, for -1, one integer only).
void give(HandleCloser& closer, int fd) {
    ASSERT_EQ(closer.reserve(), HandleCloser::Room::kYes);
    native_handle_t* native = native_handle_create(fd >= 0 ? 1 : 0, fd >= 0 ? 0 : 1);
    native->data[0] = fd >= 0 ? fd : 7;
    hidl_handle handle;
    handle.setTo(native, true /* shouldOwn */);
    closer.take(handle);
    EXPECT_EQ(handle.getNativeHandle(), nullptr);
}

// Lingering sockets that make the closer's threads wait in close(), reset when the test ends.
std::vector<std::unique_ptr<LingeringSocket>> lingering(size_t count) {
    std::vector<std::unique_ptr<LingeringSocket>> sockets;
    for (size_t i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<LingeringSocket>());
        if (!sockets.back()->ok()) sockets.clear();
    }
    return sockets;
}

TEST(HandleCloserTest, ACloseThatBlocksHoldsUpNoOtherClose) {
    auto sockets = lingering(1);
    if (sockets.empty()) GTEST_SKIP() << "no TCP over loopback here";
    HandleCloser closer;
    give(closer, sockets[0]->releaseSender());
    Pipe pipe;
    give(closer, pipe.releaseWrite());
    EXPECT_TRUE(waitUntil([&] { return seesEndOfFile(pipe.readFd()); }, kGenerous));

    // The socket is still being closed, and still counted (the pipe's count goes just after its
    // close).
    EXPECT_TRUE(waitUntil([&] { return closer.pendingDescriptors() == 1; }, kGenerous));
    EXPECT_FALSE(sockets[0]->senderClosed());
    EXPECT_GT(closer.pendingBytes(), 0u);
    sockets[0]->reset();
    EXPECT_TRUE(waitUntil(
            [&] { return closer.pendingDescriptors() == 0 && closer.pendingBytes() == 0; },
            kGenerous));
}

// Every thread held by a close that blocks: what comes next waits, up to the bound, and then the
// closer says it is full instead of growing.
TEST(HandleCloserTest, WithEveryThreadBlockedAtMostTheBoundWaits) {
    auto sockets = lingering(HandleCloser::kMaxThreads);
    if (sockets.empty()) GTEST_SKIP() << "no TCP over loopback here";
    HandleCloser closer;
    for (auto& socket : sockets) give(closer, socket->releaseSender());
    // Handles of integers until the queue is full; the sockets leave it as their threads take
    // them, and then nothing does.
    size_t taken = 0;
    EXPECT_TRUE(waitUntil(
            [&] {
                while (taken <= HandleCloser::kMaxWaiting &&
                       closer.reserve() == HandleCloser::Room::kYes) {
                    give(closer, -1);
                    ++taken;
                }
                return taken >= HandleCloser::kMaxWaiting;
            },
            kGenerous));
    EXPECT_EQ(taken, HandleCloser::kMaxWaiting);
    EXPECT_EQ(closer.reserve(), HandleCloser::Room::kFull);
    EXPECT_EQ(closer.pendingDescriptors(), HandleCloser::kMaxThreads);

    for (auto& socket : sockets) socket->reset();
    EXPECT_TRUE(waitUntil([&] { return closer.pendingBytes() == 0; }, kGenerous));
    EXPECT_EQ(closer.pendingDescriptors(), 0u);
    EXPECT_EQ(closer.reserve(), HandleCloser::Room::kYes);
}

TEST(HandleCloserTest, ItClosesEverythingItTookBeforeItGoes) {
    std::vector<std::unique_ptr<Pipe>> pipes;
    {
        HandleCloser closer;
        for (int i = 0; i < 64; ++i) {
            pipes.push_back(std::make_unique<Pipe>());
            give(closer, pipes.back()->releaseWrite());
        }
    }
    for (const auto& pipe : pipes) EXPECT_TRUE(seesEndOfFile(pipe->readFd()));
}

}  // namespace
