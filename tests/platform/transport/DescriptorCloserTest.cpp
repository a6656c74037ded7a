// SPDX-License-Identifier: Apache-2.0
#include "DescriptorCloser.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "LingeringSocket.h"
#include "Wait.h"

namespace zorva_test {
namespace {

using android::hardware::details::DescriptorCloser;
using android::hardware::details::letGo;
using testsupport::waitUntil;

constexpr pid_t kLingerer = 0x7ffffff0;
constexpr pid_t kOther = 0x7ffffff1;

// As the transport lets go of what peers sent.
void hand(DescriptorCloser* closer, const std::vector<int>& fds, pid_t peer) {
    letGo(closer, fds.data(), fds.size(), peer);
}

// Whether the other end of fd's pipe or socket has been closed.
bool closedAtTheOtherEnd(int otherEnd) {
    pollfd p{otherEnd, POLLIN | POLLRDHUP, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP)) != 0;
}

// A close that blocks (a lingering socket whose last descriptor we hold) holds up that peer's
// descriptors only. A process that serves nobody closes in place.
TEST(DescriptorCloserTest, ACloseThatBlocksHoldsUpOnlyItsOwnPeer) {
    DescriptorCloser closer;
    testsupport::LingeringSocket lingering;
    ASSERT_TRUE(lingering.ok());
    int sockets[2], pipeFds[2], queued[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, queued), 0);
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    hand(&closer, {sockets[0]}, kOther);
    EXPECT_TRUE(closedAtTheOtherEnd(sockets[1])) << "not serving yet: closed in place";
    close(sockets[1]);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);

    closer.closeAside();
    hand(&closer, {lingering.releaseSender(), queued[0]}, kLingerer);
    hand(&closer, {sockets[0]}, kOther);
    EXPECT_TRUE(waitUntil([&] { return closedAtTheOtherEnd(sockets[1]); }))
            << "another peer's descriptor is closed meanwhile";
    hand(&closer, {pipeFds[1]}, kOther);
    EXPECT_TRUE(closedAtTheOtherEnd(pipeFds[0])) << "a pipe, which cannot wait, closes in place";
    EXPECT_EQ(closer.pendingFrom(kLingerer), 2u);
    EXPECT_FALSE(closedAtTheOtherEnd(queued[1])) << "the lingerer's next waits its turn";

    lingering.reset();  // ends the close that waits
    EXPECT_TRUE(waitUntil([&] { return closer.pendingFrom(kLingerer) == 0; }));
    EXPECT_TRUE(closedAtTheOtherEnd(queued[1]));
    EXPECT_FALSE(closer.anyPending());
    for (int fd : {sockets[1], pipeFds[0], queued[1]}) close(fd);
}

}  // namespace
}  // namespace zorva_test
