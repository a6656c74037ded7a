// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cutils/native_handle.h>
#include <stddef.h>
#include <stdint.h>

// Every bound the parcel and the transport enforce lives here, so that sender and receiver agree
// and the numbers can be reviewed in one place.
namespace android::hardware::details {

// Largest message body (parcel data, binder table and trailer) one transaction may carry.
constexpr size_t kMaxMessageBytes = 8u << 20;
// Most descriptors one message may carry (a 1024-descriptor native handle plus headroom).
constexpr size_t kMaxMessageFds = 2048;
// One SOCK_SEQPACKET chunk: payload bytes and descriptors. The kernel refuses more than
// 253 descriptors in one SCM_RIGHTS message.
constexpr size_t kChunkBytes = 64u << 10;
constexpr size_t kChunkFds = 253;
// A message that has started to arrive must be whole within this long, or its connection ends.
constexpr int kPartialMessageMs = 3000;
// All connections of a process together reassemble at most this many bytes at once; a
// connection that would take more is ended.
constexpr size_t kMaxReassemblyBytes = 64u << 20;
// Replies that wait for room in their peers' sockets hold at most this many bytes together; a
// connection whose reply would take more is ended.
constexpr size_t kMaxQueuedBytes = 64u << 20;
// Once this many bytes were reassembled (or queued) and none are any longer, the memory goes back
// to the system.
constexpr size_t kBurstBytes = 1u << 20;
// Chunks a serving thread reads from one connection before it looks at the others.
constexpr size_t kChunksPerRead = 64;
// Connections a serving thread accepts before it looks at the others: one process that connects
// again as fast as it is refused must not keep it from the connections it serves.
constexpr size_t kAcceptsPerWake = 64;
// Ready connections a one-thread pool takes from one wait.
constexpr int kEventsPerWait = 16;

// A native handle read from a parcel: what native_handle allows.
constexpr size_t kMaxHandleFds = NATIVE_HANDLE_MAX_FDS;
constexpr size_t kMaxHandleInts = NATIVE_HANDLE_MAX_INTS;
static_assert(kMaxHandleFds <= kMaxMessageFds, "a largest native handle crosses in one message");
static_assert(kChunkFds <= 253, "the kernel passes at most 253 descriptors in one message");

// Accepted connections one process serves at once; one more is accepted and closed at once.
constexpr size_t kMaxConnections = 512;
// What one peer process may hold of them, by the credentials of the process that connected (a
// socket handed on by SCM_RIGHTS still counts for the process that made it). The service
// manager, which connects on behalf of every process that looks a service up, is not held to it.
constexpr size_t kMaxConnectionsPerPeer = 64;
// From this many on, idle connections whose process is gone are ended first (a process may have
// left its sockets with another, which holds them without a word), looked for at most once every
// kCrowdedCheckMs.
constexpr size_t kCrowdedConnections = kMaxConnections - kMaxConnectionsPerPeer;
constexpr int kCrowdedCheckMs = 100;
// Descriptors a peer process sent that wait for us to close them (DescriptorCloser, which closes
// each peer's one at a time): one with this many whose closes have not finished (behind a socket
// that lingers, say) is read from no more, and its new connections are refused, until they have.
// Twice a largest message, so that a peer's own burst does not meet it.
constexpr size_t kMaxClosingPerPeer = 2 * kMaxMessageFds;
// An accepted connection that says no hello within this long is ended.
constexpr int kHelloMs = 3000;
// Backlog of a listening endpoint.
constexpr int kListenBacklog = 128;

// Endpoint names ("p<pid>-<hex>" or the manager's name), without the terminating NUL.
constexpr size_t kMaxEndpointName = 47;

// A reply that makes no progress into the peer's socket for this long ends that connection.
// A server's replies wait in the connection's queue meanwhile (and it reads nothing more from
// that peer); other senders of replies wait this long at most.
constexpr int kReplyStallMs = 2000;
// A request (or hello) that makes no progress for this long fails with TIMED_OUT: a peer that
// stops reading its socket must not hold a calling thread, such as a manager thread sending a
// notification, for ever.
constexpr int kRequestStallMs = 5000;
// A server asks the kernel whether a peer has read its replies (a system call) once every this
// many replies on a connection: a peer that sends without reading gets at most this many before
// the server stops reading from it.
constexpr int kRepliesPerReaderCheck = 16;
// Count messages (takes, drops, releases) that wait for room in their owners' control
// connections, in bytes, together. The thread that sends them never waits: a control connection
// that stays full for kReplyStallMs, or would take more than this, is ended (its owner gives back
// every count it carried, and its proxies are dead to us).
constexpr size_t kMaxQueuedCountBytes = 4u << 20;
// connect() to an endpoint whose backlog is full gives up after this long.
constexpr int kConnectTimeoutMs = 2000;

// References written into a message but not yet taken over by a reader expire after this
// long. Each peer process may make us keep this many at once (those sent to it and those it
// forwards): one at its quota is refused, the others do not notice.
constexpr int kInFlightExpirySeconds = 30;
constexpr size_t kMaxInFlightPerPeer = 1024;
// How often serving threads look for expired in-flight references (and overdue connections);
// a busy thread asks whether that time has come once every kWaitsPerSweepLook waits.
constexpr int kSweepIntervalMs = 1000;
constexpr int kWaitsPerSweepLook = 16;

}  // namespace android::hardware::details
