// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

// A TCP connection over loopback whose sending end blocks its last close for up to an hour:
// SO_LINGER {1, 3600} with a full send queue that the receiving end never reads. reset() ends such
// a wait: the receiving end closes with data unread, which resets the connection.
class LingeringSocket {
public:
    LingeringSocket() {
        mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Small buffers: a few kilobytes fill the queue. The listener's receive buffer is the
        // accepted socket's.
        const int small = 2048;
        setsockopt(mListener, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (mListener < 0 || bind(mListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(mListener, 1) != 0 ||
            getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        mSender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        setsockopt(mSender, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
        if (connect(mSender, reinterpret_cast<sockaddr*>(&address), length) != 0) return;
        mReceiver = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        fcntl(mSender, F_SETFL, O_NONBLOCK);
        char bytes[4096] = {};
        size_t queued = 0;
        // Bounded: the buffers hold some tens of kilobytes at most.
        for (int i = 0; i < 4096 && send(mSender, bytes, sizeof(bytes), MSG_NOSIGNAL) > 0; ++i) {
            queued += sizeof(bytes);
        }
        const linger lingering{1, 3600};
        mOk = mReceiver >= 0 && queued > 0 &&
              setsockopt(mSender, SOL_SOCKET, SO_LINGER, &lingering, sizeof(lingering)) == 0;
    }
    ~LingeringSocket() {
        reset();
        for (int fd : {mListener, mSender}) {
            if (fd >= 0) close(fd);
        }
    }
    LingeringSocket(const LingeringSocket&) = delete;
    LingeringSocket& operator=(const LingeringSocket&) = delete;

    bool ok() const { return mOk; }

    // The sending end, handed over: whoever closes its last descriptor waits.
    int releaseSender() {
        const int fd = mSender;
        mSender = -1;
        return fd;
    }

    // Whether the sending end has begun to close: its end of stream reached the receiving end.
    bool senderClosed() const {
        pollfd hangUp{mReceiver, POLLRDHUP, 0};
        return poll(&hangUp, 1, 0) == 1 && (hangUp.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    // Ends any wait in a close of the sending end.
    void reset() {
        if (mReceiver >= 0) close(mReceiver);
        mReceiver = -1;
    }

private:
    int mListener = -1;
    int mSender = -1;
    int mReceiver = -1;
    bool mOk = false;
};

}  // namespace testsupport
