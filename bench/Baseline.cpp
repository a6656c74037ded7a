// SPDX-License-Identifier: Apache-2.0
// The kernel's floor for one call: two processes exchange a request and a reply of the sizes a
// GetAppFlag (or SetAppFlag) puts on the wire, over a SOCK_SEQPACKET unix socket, with the same
// descriptors passed by SCM_RIGHTS. The server dup()s its stored descriptor into each get reply
// and closes the duplicate; a set hands it a descriptor that replaces the stored one. The sizes
// come from bench/run's wire probe ($ZORVA_BENCH_WIRE).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Figures.h"

using namespace zorva::bench;

namespace {

struct Shape {
    size_t bytes = 0;
    size_t fds = 0;
};

// Request and reply shapes of the two calls.
struct Wire {
    Shape getRequest, getReply, setRequest, setReply;
};

const Wire& wire() {
    static const Wire shapes = [] {
        Wire w;
        std::map<std::string, Shape*> byName = {{"get_request", &w.getRequest},
                                                {"get_reply", &w.getReply},
                                                {"set_request", &w.setRequest},
                                                {"set_reply", &w.setReply}};
        const char* path = getenv("ZORVA_BENCH_WIRE");
        std::ifstream in(path != nullptr ? path : "");
        std::string name;
        Shape shape;
        while (in >> name >> shape.bytes >> shape.fds) {
            if (byName.count(name)) *byName[name] = shape;
        }
        for (const auto& [key, s] : byName) {
            if (s->bytes == 0) {
                fprintf(stderr, "baseline: no %s shape in $ZORVA_BENCH_WIRE\n", key.c_str());
                exit(2);
            }
        }
        return w;
    }();
    return shapes;
}

constexpr char kGet = 'G';
constexpr char kSet = 'S';

// Sends bytes (the first one says which call) with fds; false when the peer is gone.
bool sendPacket(int socket, char call, size_t bytes, const int* fds, size_t fdCount) {
    std::vector<char> payload(bytes, 0);
    payload[0] = call;
    iovec iov{payload.data(), payload.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (fdCount) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
        memcpy(CMSG_DATA(cmsg), fds, sizeof(int) * fdCount);
    }
    ssize_t n;
    do {
        n = sendmsg(socket, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes);
}

// Receives one packet; its descriptors land in fds. 0 when the peer hung up.
ssize_t receivePacket(int socket, char* buffer, size_t size, std::vector<int>* fds) {
    iovec iov{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 253)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n;
    do {
        n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            fds->push_back(fd);
        }
    }
    return n;
}

// The server's side of one request: false once the client is gone.
bool serveOne(int socket, int* stored) {
    char buffer[64 << 10];
    std::vector<int> fds;
    const ssize_t n = receivePacket(socket, buffer, sizeof(buffer), &fds);
    if (n <= 0) {
        for (int fd : fds) close(fd);
        return false;
    }
    if (buffer[0] == kSet) {
        for (size_t i = 0; i < fds.size(); ++i) {
            if (i == 0) {
                close(*stored);
                *stored = fds[0];
            } else {
                close(fds[i]);
            }
        }
        return sendPacket(socket, kSet, wire().setReply.bytes, nullptr, 0);
    }
    for (int fd : fds) close(fd);
    const int copy = dup(*stored);
    const bool sent = sendPacket(socket, kGet, wire().getReply.bytes, &copy, 1);
    close(copy);
    return sent;
}

// The client's side of one call: one request out, one reply in, its descriptors closed. false
// when the reply is not the one expected.
bool exchange(int socket, char call, const Shape& request, const Shape& reply, int fd) {
    const int fds[1] = {fd};
    if (!sendPacket(socket, call, request.bytes, fds, request.fds ? 1 : 0)) return false;
    char buffer[64 << 10];
    std::vector<int> received;
    const ssize_t n = receivePacket(socket, buffer, sizeof(buffer), &received);
    for (int r : received) close(r);
    return n == static_cast<ssize_t>(reply.bytes) && received.size() == reply.fds;
}

int listenAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    unlink(path.c_str());
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 128) != 0) {
        perror("baseline: listen");
        exit(2);
    }
    return listener;
}

int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One connection, served with blocking reads: nothing stands between the two processes but
// the kernel.
[[noreturn]] void serveBlocking(int listener, int stored) {
    const int socket = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    while (socket >= 0 && serveOne(socket, &stored)) {
    }
    _exit(0);
}

// Any number of connections on one thread, level-triggered epoll.
[[noreturn]] void serveEpoll(int listener, int stored) {
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
    for (;;) {
        epoll_event ready[16];
        const int count = epoll_wait(epoll, ready, 16, -1);
        for (int i = 0; i < count; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == listener) {
                event.data.fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (event.data.fd >= 0) epoll_ctl(epoll, EPOLL_CTL_ADD, event.data.fd, &event);
            } else if (!serveOne(fd, &stored)) {
                epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
                close(fd);
            }
        }
    }
}

// A baseline server process, killed and reaped when the program ends.
class Server {
public:
    explicit Server(bool epoll) {
        const char* dir = getenv("HWBINDER_DIR");
        mPath = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/baseline-" +
                std::to_string(getpid()) + (epoll ? "-epoll" : "-blocking");
        const int listener = listenAt(mPath);
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) abort();
        mPid = fork();
        if (mPid == 0) {
            close(pipeFds[0]);
            epoll ? serveEpoll(listener, pipeFds[1]) : serveBlocking(listener, pipeFds[1]);
        }
        close(listener);
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
    ~Server() {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
        unlink(mPath.c_str());
    }
    const std::string& path() const { return mPath; }

private:
    pid_t mPid = -1;
    std::string mPath;
};

// The latency client: one connection to a blocking server, and a descriptor to set.
struct LatencyChannel {
    LatencyChannel() : server(false), socket(connectTo(server.path())) {
        if (socket < 0 || pipe2(pipeFds, O_CLOEXEC) != 0) abort();
    }
    ~LatencyChannel() {
        close(socket);
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
    Server server;
    int socket;
    int pipeFds[2];
};

LatencyChannel& channel() {
    static LatencyChannel shared;
    return shared;
}

void BM_GetRoundtrip(benchmark::State& state) {
    LatencyChannel& c = channel();
    measureCalls(state, Side::kBaseline, "get_roundtrip", "get_p99",
                 [&] { return exchange(c.socket, kGet, wire().getRequest, wire().getReply, -1); });
}
BENCHMARK(BM_GetRoundtrip);

// The same calls to a server that learns of each request from epoll_wait before it reads it, as
// a server of many clients must: the floor of such a server, beside the blocking one's.
void epollRoundtrips(benchmark::State& state, const char* figure) {
    static Server server(true);
    static const int socket = connectTo(server.path());
    if (socket < 0) {
        state.SkipWithError("no epoll server");
        return;
    }
    measureCalls(state, Side::kBaseline, figure, "",
                 [&] { return exchange(socket, kGet, wire().getRequest, wire().getReply, -1); });
}

void BM_GetRoundtripEpoll(benchmark::State& state) {
    epollRoundtrips(state, "get_roundtrip_epoll");
}
BENCHMARK(BM_GetRoundtripEpoll);

// bench/run runs this alone, with this program (and so its server) pinned to one core.
void BM_GetRoundtripOneCore(benchmark::State& state) {
    epollRoundtrips(state, "get_roundtrip_one_core");
}
BENCHMARK(BM_GetRoundtripOneCore);

void BM_SetRoundtrip(benchmark::State& state) {
    LatencyChannel& c = channel();
    measureCalls(state, Side::kBaseline, "set_roundtrip", "", [&] {
        return exchange(c.socket, kSet, wire().setRequest, wire().setReply, c.pipeFds[1]);
    });
}
BENCHMARK(BM_SetRoundtrip);

void BM_GetThroughput8(benchmark::State& state) {
    static Server server(true);
    measureThroughput(state, Side::kBaseline, "get_throughput_8", "get", 8, {server.path()});
}
BENCHMARK(BM_GetThroughput8)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    registerWorker("get", [](const std::vector<std::string>& args) -> std::function<void()> {
        if (args.empty()) return nullptr;
        const int socket = connectTo(args[0]);
        if (socket < 0) return nullptr;
        (void)wire();
        return [socket] {
            if (!exchange(socket, kGet, wire().getRequest, wire().getReply, -1)) abort();
        };
    });
    return benchMain(argc, argv);
}
