// SPDX-License-Identifier: Apache-2.0
#include "Peers.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "FuzzRuntime.h"
#include "transport/framing/RuntimeDir.h"

namespace zorva_fuzz {

using android::OK;
using android::hardware::details::endpointAddress;
using android::hardware::details::UniqueFd;

// A failure at any step gives a closed UniqueFd: if socket fails, connect fails on the bad
// descriptor and takes the same way out.
UniqueFd connectEndpoint(const std::string& endpoint) {
    sockaddr_un address;
    if (endpointAddress(fuzzRuntimeDir(), endpoint, &address) != OK) return UniqueFd();
    UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return UniqueFd();
    }
    return fd;
}

bool drainConnection(int fd) {
    for (;;) {
        char bytes[1 << 16];
        // 253 is the most descriptors Linux passes in one message, so none is cut off for want of
        // room.
        alignas(cmsghdr) char control[CMSG_SPACE(253 * sizeof(int))];
        iovec iov{bytes, sizeof(bytes)};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n >= 0 && c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            // The header's share is taken off first: two descriptors give 8 bytes of data, so a
            // count of 2.
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int received;
                memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                // Closes the descriptor at the end of this scope, before the hang-up test below
                // can return.
                UniqueFd closed(received);
            }
        }
        if (n == 0) return false;
        // Nothing left to read, or an interrupted call, means the connection still stands; any
        // other error counts as a hang-up.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

}  // namespace zorva_fuzz
