// SPDX-License-Identifier: Apache-2.0
// Prints the shape of what one GetAppFlag and one SetAppFlag put on the wire, as
// "<call>_<request|reply> BYTES FDS" lines, for the baseline to exchange the same. It sees the
// transport's packets by standing in for sendmsg and recvmsg (this executable exports both, so
// the platform library's calls land here) and counts only those of the calling thread.
#include <errno.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Client.h"

namespace {

struct Tally {
    size_t bytes = 0;
    size_t fds = 0;
    size_t packets = 0;
};

pid_t gCountedThread = 0;
Tally gSent;
Tally gReceived;

size_t descriptorsIn(const msghdr* msg) {
    size_t count = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(msg); c != nullptr;
         c = CMSG_NXTHDR(const_cast<msghdr*>(msg), c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            count += (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        }
    }
    return count;
}

void count(Tally* tally, ssize_t bytes, const msghdr* msg) {
    if (bytes <= 0 || gettid() != gCountedThread) return;
    tally->bytes += static_cast<size_t>(bytes);
    tally->fds += descriptorsIn(msg);
    tally->packets++;
}

// Runs call once with the tallies counting and prints its two lines; false when it failed or
// did not travel as one request and one reply.
bool probe(const char* name, bool (zorva::bench::Client::*call)(), zorva::bench::Client* client) {
    gSent = Tally{};
    gReceived = Tally{};
    gCountedThread = gettid();
    const bool ok = (client->*call)();
    gCountedThread = 0;
    if (!ok || gSent.packets != 1 || gReceived.packets != 1) {
        fprintf(stderr, "wire probe: %s went as %zu packets out and %zu in\n", name, gSent.packets,
                gReceived.packets);
        return false;
    }
    printf("%s_request %zu %zu\n%s_reply %zu %zu\n", name, gSent.bytes, gSent.fds, name,
           gReceived.bytes, gReceived.fds);
    return true;
}

}  // namespace

extern "C" ssize_t sendmsg(int fd, const msghdr* msg, int flags) {
    const ssize_t n = syscall(SYS_sendmsg, fd, msg, flags);
    count(&gSent, n, msg);
    return n;
}

extern "C" ssize_t recvmsg(int fd, msghdr* msg, int flags) {
    const ssize_t n = syscall(SYS_recvmsg, fd, msg, flags);
    count(&gReceived, n, msg);
    return n;
}

int main() {
    std::unique_ptr<zorva::bench::Client> client = zorva::bench::Client::connect();
    // Once each first, so that connecting and announcing stay out of the counts.
    if (client == nullptr || !client->get() || !client->set()) {
        fprintf(stderr, "wire probe: no service\n");
        return 1;
    }
    return probe("get", &zorva::bench::Client::get, client.get()) &&
                           probe("set", &zorva::bench::Client::set, client.get())
                   ? 0
                   : 1;
}
