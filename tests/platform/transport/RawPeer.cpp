// SPDX-License-Identifier: Apache-2.0
#include "RawPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

#include "TestObjects.h"
#include "parcel/ParcelWire.h"
#include "transport/framing/RuntimeDir.h"

namespace zorva_test {

using namespace android::hardware::details;
using Result = MessageAssembler::Result;

// Plays one end of a sequenced-packet Unix socket by hand, so that a test can send well-formed or
// odd input and watch the answer. rawConnect yields the descriptor that the other functions
// borrow. body and pingBody build message bytes for sendBody, which passes them to sendMessage,
// while sendChunk and sendChunkWith go around it with a single sendmsg. droppedByPeer and
// replyStatus each read with a new MessageAssembler, so a message half read by one call is not
// continued by the next.
UniqueFd rawConnect(const std::string& dir, const std::string& endpoint) {
    // Blocking while connecting: a full backlog makes us wait for the server to accept.
    UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un address;
    if (endpointAddress(dir, endpoint, &address) != android::OK ||
        connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return UniqueFd();
    }
    fcntl(fd.get(), F_SETFL, O_NONBLOCK);
    return fd;
}

bool sendChunk(int fd, const void* bytes, size_t size, size_t fds) {
    // Keeps the descriptors open until the send is over. SCM_RIGHTS gives the receiver references
    // of its own, so closing these on return takes nothing from it.
    std::vector<UniqueFd> open;
    std::vector<int> raw;
    for (size_t i = 0; i < fds; ++i) {
        open.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw.push_back(open.back().get());
    }
    return sendChunkWith(fd, bytes, size, raw);
}

bool sendChunkWith(int fd, const void* bytes, size_t size, const std::vector<int>& fds) {
    iovec iov{const_cast<void*>(bytes), size};
    // CMSG_SPACE counts the padding after the data, CMSG_LEN below does not: on 64-bit Linux one
    // descriptor takes 24 bytes of space but has a length of 16 + 4 = 20.
    std::vector<char> control(CMSG_SPACE(fds.size() * sizeof(int)));
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (!fds.empty()) {
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
        memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
    }
    return sendmsg(fd, &msg, 0) == static_cast<ssize_t>(size);
}

std::vector<uint8_t> body(Kind kind, uint64_t objectId, uint32_t code,
                          const std::vector<uint8_t>& data, const std::vector<BinderRef>& binders) {
    Envelope head;
    head.kind = kind;
    head.objectId = objectId;
    head.code = code;
    std::vector<uint8_t> out = data;
    std::vector<uint8_t> tail;
    // The tail goes behind the data and is encoded with the data's size: a hello named "abc" is
    // those 3 bytes, then the tail.
    encodeTail(head, data.size(), binders, &tail);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

void sendBody(int fd, const std::vector<uint8_t>& bytes, size_t fds) {
    std::vector<UniqueFd> open;
    std::vector<int> raw;
    for (size_t i = 0; i < fds; ++i) {
        open.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw.push_back(open.back().get());
    }
    sendMessage(fd, bytes.data(), bytes.size(), raw.data(), raw.size(), 1000);
}

void sendHello(int fd, const std::string& name) {
    sendBody(fd, body(Kind::kHello, 0, 0, std::vector<uint8_t>(name.begin(), name.end())));
}

std::vector<uint8_t> pingBody() {
    Parcel request;
    writeHeader(&request);
    return body(Kind::kTransaction, 0, kPing, ParcelWire::bytes(request));
}

bool droppedByPeer(int fd, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    MessageAssembler assembler;
    while (std::chrono::steady_clock::now() < end) {
        Parcel ignored;
        Result result = assembler.readSome(fd, targetIn(&ignored));
        // A complete message is neither of these nor kNeedMore, so it is discarded and the loop
        // reads on at once.
        if (result == Result::kClosed || result == Result::kError) return true;
        if (result == Result::kNeedMore) {
            pollfd p{fd, POLLIN, 0};
            // Waits in steps of 100 ms, so that a silent peer cannot hold the loop much past its
            // deadline.
            poll(&p, 1, 100);
        }
    }
    return false;
}

status_t replyStatus(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 3000) != 1) return android::TIMED_OUT;
    MessageAssembler assembler;
    Parcel message;
    Envelope reply;
    if (assembler.readMessage(fd, targetIn(&message)) != Result::kMessage ||
        decodeBody(&ParcelWire::receiveData(&message), &reply) != android::OK ||
        reply.kind != Kind::kReply) {
        return android::UNKNOWN_ERROR;
    }
    return reply.status;
}

}  // namespace zorva_test
