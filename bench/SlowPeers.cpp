// SPDX-License-Identifier: Apache-2.0
#include "SlowPeers.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string.h>

#include <thread>
#include <vector>

#include <android/hardware/zorva/1.0/BpHwZorva.h>
#include <hidl/HidlBinderSupport.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/RuntimeDirectory.h>

#include "parcel/ParcelWire.h"
#include "transport/framing/Framing.h"
#include "transport/framing/Wire.h"
#include "transport/objects/Proxies.h"

// Keeps a service under load from clients that ask and never read. SlowPeers::start runs the same
// binary again with other arguments, and that child enters slowPeersMain, which gets the service
// through its generated proxy and takes the endpoint and object id from it. It builds one hello
// and one request as raw bytes, and every thread sends copies of these over a socket of its own.
// The threads never return, so the child ends only by a signal, which the destructor sends.
extern char** environ;

namespace zorva::bench {

namespace {

// Returns a descriptor the caller must close, or -1. The socket does not block, and as
// SOCK_SEQPACKET it keeps each send a separate message.
int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The zero timeout makes this a check without a wait. Unread replies do not count as a hangup,
// because POLLIN is not asked for.
bool hungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

using Bytes = std::vector<uint8_t>;
using namespace android::hardware::details;

// A whole message of the transport: kind, the parcel's bytes, no binders.
Bytes message(Kind kind, uint64_t objectId, uint32_t code, const Bytes& data) {
    Envelope head;
    head.kind = kind;
    head.objectId = objectId;
    head.code = code;
    Bytes tail;
    encodeTail(head, data.size(), {}, &tail);
    // The parcel's bytes go first and the envelope after them; the hello has no data, so it is the
    // tail alone.
    Bytes out = data;
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// One peer: says hello, then sends the request again and again (waiting a little whenever the
// socket is full) and never reads; connects again once dropped.
[[noreturn]] void sendForGood(const std::string& path, const Bytes& hello, const Bytes& request) {
    for (;;) {
        const int fd = connectTo(path);
        if (fd < 0) {
            // Polling no descriptors is a 10 ms sleep, which keeps the thread from spinning while
            // nothing accepts.
            poll(nullptr, 0, 10);
            continue;
        }
        sendMessage(fd, hello.data(), hello.size(), nullptr, 0, 50);
        while (!hungUp(fd)) sendMessage(fd, request.data(), request.size(), nullptr, 0, 50);
        close(fd);
    }
}

}  // namespace

std::unique_ptr<SlowPeers> SlowPeers::start(const char* name, int count) {
    const std::string countText = std::to_string(count);
    char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>("--slow-peers"),
                    const_cast<char*>(countText.c_str()), const_cast<char*>(name), nullptr};
    pid_t pid;
    // posix_spawn returns the error number itself, so any nonzero value is a failure.
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) return nullptr;
    return std::unique_ptr<SlowPeers>(new SlowPeers(pid));
}

int slowPeersMain(int count, const char* name) {
    using ::android::hardware::zorva::V1_0::BpHwZorva;
    using ::android::hardware::zorva::V1_0::IZorva;
    ::android::sp<IZorva> zorva = IZorva::getService("default");
    // The cast below holds only for a proxy; an implementation in this process is no BpHwZorva.
    if (zorva == nullptr || !zorva->isRemote()) return 1;
    const ::android::hardware::BpHwBinder* proxy =
            static_cast<BpHwZorva*>(zorva.get())->remote()->remoteBinder();
    std::string dir;
    if (::android::hardware::getRuntimeDirectory(&dir) != ::android::OK) return 1;
    const std::string path = dir + "/" + ProxyTable::endpointOf(proxy);
    ::android::hardware::Parcel request;
    ::android::hardware::hidl_string text(name);
    size_t handle;
    request.writeInterfaceToken(IZorva::descriptor);
    // The string goes in as two buffers: the hidl_string object here, then its characters, tied to
    // it by handle at offset 0.
    request.writeBuffer(&text, sizeof(text), &handle);
    ::android::hardware::writeEmbeddedToParcel(text, &request, handle, 0);
    constexpr uint32_t kGetAppFlag = 2;
    const Bytes hello = message(Kind::kHello, 0, 0, {});
    const Bytes get = message(Kind::kTransaction, ProxyTable::idOf(proxy), kGetAppFlag,
                              ParcelWire::bytes(request));
    std::vector<std::thread> peers;
    for (int i = 0; i < count; ++i) peers.emplace_back(sendForGood, path, hello, get);
    for (std::thread& peer : peers) peer.join();
    return 0;
}

SlowPeers::~SlowPeers() {
    if (mPid <= 0) return;
    // The waitpid after the kill reaps the child, so no zombie is left.
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
}

}  // namespace zorva::bench
