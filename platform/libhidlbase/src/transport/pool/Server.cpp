// SPDX-License-Identifier: Apache-2.0
#include "Server.h"

#include <errno.h>
#include <linux/sockios.h>
#include <malloc.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <hwbinder/ProcessLiveness.h>

#include "Limits.h"
#include "transport/framing/EndpointName.h"
#include "transport/framing/RuntimeDir.h"

namespace android::hardware::details {

namespace {

const std::string kNoName;

}  // namespace

Server::Server(ExportTable& exports, DescriptorCloser& closer, RuntimeDirSource runtimeDir,
               std::function<void()> onFirstEndpoint)
    : mExports(exports),
      mCloser(closer),
      mRuntimeDir(std::move(runtimeDir)),
      mOnFirstEndpoint(std::move(onFirstEndpoint)),
      mEpoll(epoll_create1(EPOLL_CLOEXEC)) {}

Server::~Server() {
    removeSocketFile();
}

status_t Server::connect(const std::string& endpoint, std::unique_ptr<Connection>* out) {
    return connectEndpoint(endpoint, endpointName(), connectionSetup(), out);
}

const std::string& Server::endpointName() const {
    return listening() ? mName : kNoName;
}

void Server::removeSocketFile() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mSocketOwner != getpid() || mSocketPath.empty()) return;
    unlink(mSocketPath.c_str());
    mSocketPath.clear();
}

status_t Server::listenLocked(const std::string& name) {
    std::string dir;
    if (status_t err = mRuntimeDir(&dir); err != OK) return err;
    sockaddr_un address;
    std::string path;
    if (status_t err = endpointAddress(dir, name, &address, &path); err != OK) return err;
    UniqueFd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.ok()) return -errno;
    // Owner only, whatever the umask: connecting takes write access to the socket file. Set
    // before listen(), so nobody connects while the mode is still the umask's.
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(listener.get(), kListenBacklog) != 0) {
        return -errno;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = nullptr;  // the listener; a connection's events carry its Served
    if (epoll_ctl(mEpoll.get(), EPOLL_CTL_ADD, listener.get(), &event) != 0) {
        unlink(path.c_str());
        return -errno;
    }
    mListener = std::move(listener);
    mName = name;
    mSocketPath = path;
    mSocketOwner = getpid();
    mListening.store(true, std::memory_order_release);
    return OK;
}

status_t Server::ensureEndpoint() {
    if (listening()) return OK;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (listening()) return OK;
        if (status_t err = listenLocked(newEndpointName()); err != OK) return err;
    }
    mOnFirstEndpoint();
    return OK;
}

status_t Server::becomeManager(const sp<BHwBinder>& object) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (listening()) return INVALID_OPERATION;
        std::string dir;
        if (status_t err = mRuntimeDir(&dir); err != OK) return err;
        sockaddr_un address;
        std::string path;
        if (status_t err = endpointAddress(dir, kManagerEndpoint, &address, &path); err != OK) {
            return err;
        }
        // A socket left by a manager that died is replaced; a live manager is not.
        UniqueFd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        if (::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            return ALREADY_EXISTS;
        }
        unlink(path.c_str());
        mExports.setContextObject(object);
        if (status_t err = listenLocked(kManagerEndpoint); err != OK) return err;
    }
    mOnFirstEndpoint();
    return OK;
}

void Server::loop(MessageSink& sink, ReceiveBuffer& spill, bool oneThread) {
    std::unique_lock<std::mutex> sole(mSoleLoop, std::defer_lock);
    if (oneThread) sole.lock();
    int waitsSinceLook = 0;
    for (;;) serveReady(sink, spill, oneThread, kSweepIntervalMs, &waitsSinceLook);
}

void Server::serveReady(MessageSink& sink, ReceiveBuffer& spill, bool oneThread, int waitMs,
                        int* waitsSinceLook) {
    // A pool of one thread takes every ready connection in one wait: there is no other thread
    // to leave them to, and each wait saved is a system call per message under load. A larger
    // pool takes one at a time, so that a thread never sits on connections another could serve.
    // Only a larger pool needs one-shot events (and a re-arm per message) to keep each connection
    // to one serving thread at a time. A process that serves others closes what peers sent off
    // its serving threads from now on.
    mCloser.closeAside();
    if (mOneShot.load(std::memory_order_relaxed) == oneThread) mOneShot = !oneThread;
    const int batch = oneThread ? kEventsPerWait : 1;
    epoll_event events[kEventsPerWait];
    int ready = epoll_wait(mEpoll.get(), events, batch, waitMs);
    // Whether a sweep is due is asked of the clock after an idle wait, and under load once
    // every few waits, not at every message.
    if (ready <= 0 || ++*waitsSinceLook >= kWaitsPerSweepLook) {
        *waitsSinceLook = 0;
        sweep();
    }
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.ptr == nullptr) {
            acceptPending();
        } else {
            serve(sink, spill, static_cast<Served*>(events[i].data.ptr));
        }
    }
}

void Server::acceptPending() {
    for (size_t i = 0; i < kAcceptsPerWake; ++i) {
        int accepted = accept4(mListener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors: leave the rest queued, and do not spin on them.
            if (errno == EMFILE || errno == ENFILE) poll(nullptr, 0, kSweepIntervalMs / 10);
            break;
        }
        UniqueFd socket(accepted);
        pid_t pid = 0;
        uid_t uid;
        // What the peer sent before it was refused goes with the socket's close: off this thread.
        const auto refuse = [&] {
            const int refused = socket.release();
            letGo(&mCloser, &refused, 1, pid);
        };
        if (peerCredentials(socket.get(), &pid, &uid) != OK) {
            refuse();
            continue;
        }
        // Only our own user (or root) may talk to us: anyone else is closed at once.
        if (uid != geteuid() && uid != 0) {
            refuse();
            continue;
        }
        endConnectionsOfTheGone();
        std::lock_guard<std::mutex> lock(mLock);
        // Over the bound, or over its process's share, a new connection is closed at once; its
        // caller sees DEAD_OBJECT.
        if (!admitLocked(pid)) {
            refuse();
            continue;
        }
        auto served = std::make_unique<Served>(
                std::make_unique<Connection>(std::move(socket), pid, uid, connectionSetup()));
        served->connection->queueReplies(&mQueued);
        if (!watch(served.get(), EPOLL_CTL_ADD)) continue;
        ++mConnectionsOf[pid];
        mConnections[served->connection->serial()] = std::move(served);
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = nullptr;
    epoll_ctl(mEpoll.get(), EPOLL_CTL_MOD, mListener.get(), &event);
}

namespace {

// Whether the peer has not read all we sent it (unix sockets count what the reader has not
// taken yet).
bool peerHasUnread(int fd) {
    int unread = 0;
    return ioctl(fd, SIOCOUTQ, &unread) == 0 && unread > 0;
}

}  // namespace

bool Server::watch(Served* served, int op) {
    using Awaiting = Served::Awaiting;
    const Connection& connection = *served->connection;
    // While replies wait nothing more is read from that peer: a peer that sends but never reads
    // costs us one reply, not a reply per request.
    Awaiting awaiting = connection.hasQueued() ? Awaiting::kRoom
                        : served->readerBehind ? Awaiting::kReader
                                               : Awaiting::kMessages;
    const bool changed = awaiting != served->awaiting;
    if (changed) served->awaitingSince = MessageAssembler::Clock::now();
    if (op == EPOLL_CTL_MOD && !mOneShot && !changed) return true;
    served->awaiting = awaiting;
    // A hang-up is asked for only with the messages: reading is how it is told apart from a
    // half-close. A parked peer that hangs up is still told (EPOLLHUP always is); one that only
    // half-closes is not, so it cannot wake us on every wait until the sweep ends it.
    epoll_event event{};
    event.events = mOneShot ? uint32_t{EPOLLONESHOT} : 0;
    if (awaiting == Awaiting::kMessages) event.events |= EPOLLIN | EPOLLRDHUP;
    if (awaiting == Awaiting::kRoom) event.events |= EPOLLOUT;
    event.data.ptr = served;
    return epoll_ctl(mEpoll.get(), op, connection.fd(), &event) == 0;
}

void Server::close(Served* served) {
    // Only the thread that serves a connection closes it, so no event of it is pending.
    epoll_ctl(mEpoll.get(), EPOLL_CTL_DEL, served->connection->fd(), nullptr);
    std::unique_ptr<Served> closed;  // destroyed after the lock: it tells the export table
    std::lock_guard<std::mutex> lock(mLock);
    auto found = mConnections.find(served->connection->serial());
    if (found == mConnections.end()) return;
    closed = std::move(found->second);
    mConnections.erase(found);
    if (closed->ended) {
        --mEnded;
    } else {
        releaseShareLocked(closed->connection->pid());
    }
}

void Server::releaseShareLocked(pid_t pid) {
    auto of = mConnectionsOf.find(pid);
    if (of != mConnectionsOf.end() && --of->second == 0) mConnectionsOf.erase(of);
}

bool Server::admitLocked(pid_t pid) {
    if (mConnections.size() - mEnded >= kMaxConnections || closingTooMany(pid)) return false;
    if (pid == mManagerPid.load(std::memory_order_relaxed)) return true;
    auto of = mConnectionsOf.find(pid);
    return of == mConnectionsOf.end() || of->second < kMaxConnectionsPerPeer;
}

void Server::endLocked(Served* served, status_t error, const char* why) {
    served->connection->end(error, why);
    ::shutdown(served->connection->fd(), SHUT_RDWR);
    // It is as good as closed: neither the bound nor its process's share counts it any more.
    served->ended = true;
    ++mEnded;
    releaseShareLocked(served->connection->pid());
}

void Server::endConnectionsOfTheGone() {
    using Clock = std::chrono::steady_clock;
    std::vector<pid_t> pids;
    {
        std::lock_guard<std::mutex> lock(mLock);
        const Clock::time_point now = Clock::now();
        if (mConnections.size() - mEnded < kCrowdedConnections ||
            now - mCrowdedCheck < std::chrono::milliseconds(kCrowdedCheckMs)) {
            return;
        }
        mCrowdedCheck = now;
        for (const auto& [pid, count] : mConnectionsOf) pids.push_back(pid);
    }
    // Asked of the kernel without the lock, once for each process; in order, as the map keeps them.
    std::vector<pid_t> gone;
    for (pid_t pid : pids) {
        if (processGone(pid)) gone.push_back(pid);
    }
    if (gone.empty()) return;
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& [serial, served] : mConnections) {
        Connection* connection = served->connection.get();
        if (!std::binary_search(gone.begin(), gone.end(), connection->pid())) continue;
        // One under way finishes, or meets its own deadline.
        std::unique_lock<std::mutex> serving(served->serving, std::try_to_lock);
        if (!serving.owns_lock() || !connection->idle() ||
            served->awaiting != Served::Awaiting::kMessages) {
            continue;
        }
        endLocked(served.get(), DEAD_OBJECT, "idle, and its process is gone");
    }
}

void Server::sweep() {
    const auto now = MessageAssembler::Clock::now();
    const int64_t nowMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    int64_t due = mNextSweep.load(std::memory_order_relaxed);
    if (nowMs < due || !mNextSweep.compare_exchange_strong(due, nowMs + kSweepIntervalMs,
                                                           std::memory_order_relaxed)) {
        return;
    }
    sweepAt(now);
}

void Server::sweepAt(std::chrono::steady_clock::time_point now) {
    mExports.sweep(now);
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (const auto& [serial, served] : mConnections) {
            Connection* connection = served->connection.get();
            // A connection another thread serves is looked at next time. An overdue one is shut
            // down here and closed by whoever serves its hang-up, as every connection is.
            std::unique_lock<std::mutex> serving(served->serving, std::try_to_lock);
            if (!serving.owns_lock() || connection->broken()) continue;
            const char* why = nullptr;
            const auto stall = std::chrono::milliseconds(kReplyStallMs);
            if (connection->overdue(now)) {
                why = "a message that did not arrive in time";
            } else if (!connection->helloSeen() &&
                       now - served->accepted >= std::chrono::milliseconds(kHelloMs)) {
                why = "no hello in time";
            } else if (connection->hasQueued() && now - connection->queuedSince() >= stall) {
                why = "replies it does not read";
            } else if (served->awaiting == Served::Awaiting::kReader) {
                if (!peerHasUnread(connection->fd())) {
                    served->readerBehind = false;
                    watch(served.get(), EPOLL_CTL_MOD);
                } else if (now - served->awaitingSince >= stall) {
                    why = "requests sent before it read the replies";
                }
            }
            if (why != nullptr) endLocked(served.get(), TIMED_OUT, why);
        }
    }
    endConnectionsOfTheGone();
#if defined(__GLIBC__)
    // The allocator keeps freed memory for reuse: after a burst of large messages, hand it back.
    // Both are asked: each forgets its burst once told.
    const bool reassembled = mBudget.burstEnded();
    const bool queued = mQueued.burstEnded();
    if (reassembled || queued) malloc_trim(0);
#endif
}

void Server::serve(MessageSink& sink, ReceiveBuffer& spill, Served* served) {
    // Ours alone until re-armed, or the only thread's: a pool of several threads takes the lock
    // that the sweep respects; the sweep of a pool of one thread runs on this thread.
    Connection* connection = served->connection.get();
    std::unique_lock<std::mutex> serving(served->serving, std::defer_lock);
    const bool oneShot = mOneShot.load(std::memory_order_relaxed);
    if (oneShot) serving.lock();
    bool keep =
            !connection->broken() && (!connection->hasQueued() || connection->flushQueued() == OK);
    // Messages are read only once the replies before them have gone, and have been read (our
    // own callers read each reply before they send the next request); the latter is asked of
    // the kernel once every few replies.
    if (keep && !connection->hasQueued()) {
        // A parked peer wakes us only by hanging up: then the kernel has dropped what it did
        // not read, and what it sent before is read to its end.
        if (served->readerBehind ||
            connection->repliesSent() - served->repliesChecked >= kRepliesPerReaderCheck) {
            served->repliesChecked = connection->repliesSent();
            served->readerBehind = peerHasUnread(connection->fd());
        }
        if (!served->readerBehind) keep = serveOne(sink, spill, connection);
    }
    if (!keep) {
        if (oneShot) serving.unlock();
        close(served);
        return;
    }
    // A pool of one thread keeps its events armed: only a change of what we wait for is told.
    if (oneShot || served->awaiting != Served::Awaiting::kMessages || served->readerBehind ||
        connection->hasQueued()) {
        watch(served, EPOLL_CTL_MOD);
    }
}

bool Server::serveOne(MessageSink& sink, ReceiveBuffer& spill, Connection* connection) {
    if (closingTooMany(connection->pid())) {
        connection->end(NO_MEMORY, "descriptors it sent that do not close");
        return false;
    }
    Envelope envelope;
    Parcel body;  // the message is received straight into it
    bool got;
    if (connection->receiveAvailable(&envelope, &body, spill, &got) != OK) return false;
    if (!got) return true;
    if (!connection->helloSeen()) {
        if (connection->acceptHello(envelope, body)) {
            if (connection->peerEndpoint() == kManagerEndpoint) {
                mManagerPid.store(connection->pid(), std::memory_order_relaxed);
            }
            return true;
        }
        connection->protocolError("a first message that is not a hello naming its own endpoint");
        return false;
    }
    sink.deliver(connection, std::move(envelope), body);
    return !connection->broken();
}

}  // namespace android::hardware::details
