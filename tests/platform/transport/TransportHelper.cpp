// SPDX-License-Identifier: Apache-2.0
// The other process of the cross-process tests. Modes:
//   manager <threads> <ready fd>  serve a TestObject as the context object
//   ping <count>                  call the manager count times
//   callback                      single-threaded: have the manager call back into us
//   fetch-write <text>            fetch the stored handle and write text through its fd 0
//   as-nobody <dir>               as user nobody, try a ping by hand (0: refused, 3: no setup)
//   forge <dir> <kind> <id>       send a count message of that kind for an id never sent to us
//                                 (0: the manager ended our connection)
//   lend                          lend the manager an object, have it called from a serving
//                                 thread of the manager's own, then return from main
//   raw-server <how>              call a server of our own that answers as <how> says (hang-up,
//                                 garbage, foreign-ref, no-room); the exit status tells the
//                                 status the call got (10 DEAD_OBJECT, 11 FAILED_TRANSACTION,
//                                 12 NO_MEMORY, 13 anything else)
//   acquire-flood <dir>           take a reference, then forward it far more often than the
//                                 quota allows (0: refused at the quota, connection kept)
//   untaken-held <dir>            ask for the manager's held binder by hand, never take the
//                                 reference it gets, and exit (0: it was answered)
// Exit status 0 means every check passed.
#include <hidl/HidlTransportSupport.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>
#include <hwbinder/RuntimeDirectory.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Limits.h"
#include "OtherUser.h"
#include "RawPeer.h"
#include "TestObjects.h"
#include "parcel/ParcelWire.h"
#include "process/ProcessTransport.h"
#include "transport/framing/EndpointName.h"
#include "transport/framing/RuntimeDir.h"

using namespace zorva_test;
using android::OK;
using android::hardware::configureRpcThreadpool;
using android::hardware::joinRpcThreadpool;
using android::hardware::ProcessState;

sp<IBinder> getContextObject() {
    return ProcessState::self()->getContextObject(nullptr);
}

namespace {

int fail(const char* what, status_t err) {
    fprintf(stderr, "transport_helper: %s: %d\n", what, err);
    return 1;
}

int serveAsManager(size_t threads, int readyFd) {
    configureRpcThreadpool(threads, true);
    if (status_t err = ProcessState::self()->becomeContextManager(new TestObject()); err != OK) {
        return fail("becomeContextManager", err);
    }
    char ready = 'r';
    if (write(readyFd, &ready, 1) != 1) return fail("ready", -errno);
    close(readyFd);
    joinRpcThreadpool();
    return 1;
}

int pingManager(int count) {
    sp<IBinder> manager = getContextObject();
    if (manager == nullptr) return fail("no manager", 0);
    for (int i = 0; i < count; ++i) {
        Parcel request, reply;
        writeHeader(&request);
        if (status_t err = manager->transact(kPing, request, &reply); err != OK) {
            return fail("ping", err);
        }
        if (reply.readInt32() == getpid()) return fail("ping answered by us", 0);
    }
    return 0;
}

// Our only thread waits for kCallBack while the manager calls our object: that call has to
// come back over the connection we wait on.
int callBack() {
    configureRpcThreadpool(1, true);
    sp<IBinder> manager = getContextObject();
    if (manager == nullptr) return fail("no manager", 0);
    Parcel request, reply;
    writeHeader(&request);
    request.writeStrongBinder(new TestObject());
    request.writeUint32(kPing);
    if (status_t err = manager->transact(kCallBack, request, &reply); err != OK) {
        return fail("callback", err);
    }
    int32_t pid = reply.readInt32();
    return pid == getpid() ? 0 : fail("callback answered by", pid);
}

// Calls the manager with a request of only the header.
status_t callManager(uint32_t code, Parcel* reply) {
    sp<IBinder> manager = getContextObject();
    if (manager == nullptr) return android::DEAD_OBJECT;
    Parcel request;
    writeHeader(&request);
    return manager->transact(code, request, reply);
}

int fetchAndWrite(const char* text) {
    Parcel reply;
    if (status_t err = callManager(kFetch, &reply); err != OK) return fail("fetch", err);
    const native_handle_t* handle;
    if (status_t err = reply.readNativeHandleNoDup(&handle); err != OK) return fail("read", err);
    if (handle->numFds < 1) return fail("no descriptor", handle->numFds);
    ssize_t length = static_cast<ssize_t>(strlen(text));
    return write(handle->data[0], text, length) == length ? 0 : fail("write", -errno);
}

// Becomes nobody but keeps the right to reach into the runtime directory, so that only the
// server's check of the peer's credentials stands in the way.
int pingAsNobody(const char* dir) {
    if (!testsupport::becomeNobody(true /* keepCapabilities */) ||
        !testsupport::overrideFileModes()) {
        return 3;
    }
    UniqueFd fd = rawConnect(dir, android::hardware::details::kManagerEndpoint);
    if (!fd.ok()) return 2;
    sendHello(fd.get());
    sendBody(fd.get(), pingBody());
    return droppedByPeer(fd.get()) ? 0 : 1;
}

// Tells when the manager has called it.
class Pinged : public TestObject {
public:
    bool waitForPing() {
        std::unique_lock<std::mutex> lock(mLock);
        return mChanged.wait_for(lock, std::chrono::seconds(10), [this] { return mPinged; });
    }

protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                        TransactCallback callback) override {
        status_t status = TestObject::onTransact(code, data, reply, flags, callback);
        if (code == kPing) {
            std::lock_guard<std::mutex> lock(mLock);
            mPinged = true;
            mChanged.notify_all();
        }
        return status;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mPinged = false;
};

int lend() {
    sp<IBinder> manager = getContextObject();
    if (manager == nullptr) return fail("no manager", 0);
    sp<Pinged> object = new Pinged();
    Parcel hold, held;
    writeHeader(&hold);
    hold.writeStrongBinder(object);
    if (status_t err = manager->transact(kHold, hold, &held); err != OK) return fail("hold", err);
    // One-way: the manager's caller no longer waits, so it calls us on a connection of its own.
    Parcel ping, none;
    writeHeader(&ping);
    if (status_t err = manager->transact(kHeldPing, ping, &none, IBinder::FLAG_ONEWAY); err != OK) {
        return fail("held ping", err);
    }
    return object->waitForPing() ? 0 : fail("never called", 0);
}

// Fills every free descriptor number below the highest open one, then lets the process open
// only `more` descriptors beyond it.
std::vector<UniqueFd> allowOnly(int more) {
    int highest = 0;
    if (DIR* dir = opendir("/proc/self/fd"); dir != nullptr) {
        while (dirent* entry = readdir(dir)) highest = std::max(highest, atoi(entry->d_name));
        closedir(dir);
    }
    std::vector<UniqueFd> holes;
    for (;;) {
        UniqueFd fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!fd.ok() || fd.get() > highest) break;
        holes.push_back(std::move(fd));
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(highest + 1 + more);
    setrlimit(RLIMIT_NOFILE, &limit);
    return holes;
}

int callRawServer(const std::string& how) {
    using namespace android::hardware::details;
    if (processTransport().server().ensureEndpoint() != OK) return fail("no endpoint", 0);
    const std::string name = "raw" + std::to_string(getpid());
    std::string dir;
    sockaddr_un address;
    if (android::hardware::getRuntimeDirectory(&dir) != OK ||
        endpointAddress(dir, name, &address) != OK) {
        return fail("no runtime directory", 0);
    }
    UniqueFd listener(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener.get(), 4) != 0) {
        return fail("listen", -errno);
    }
    std::vector<int> nulls;
    for (int i = 0; i < 8; ++i) nulls.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    std::atomic<bool> done{false};
    std::atomic<bool> linked{false};
    UniqueFd link;
    // The proxy's control link comes first; the call comes on a connection of its own.
    std::thread server([&] {
        link = UniqueFd(accept(listener.get(), nullptr, nullptr));
        linked = true;
        UniqueFd call(accept(listener.get(), nullptr, nullptr));
        MessageAssembler assembler;
        Parcel hello, transaction;
        if (assembler.readMessage(call.get(), targetIn(&hello), 5000) !=
                    MessageAssembler::Result::kMessage ||
            assembler.readMessage(call.get(), targetIn(&transaction), 5000) !=
                    MessageAssembler::Result::kMessage) {
            return;
        }
        if (how == "hang-up") {
            call.reset();
        } else if (how == "garbage") {
            const uint8_t junk[10] = {0xab};
            send(call.get(), junk, sizeof(junk), MSG_NOSIGNAL);
        } else if (how == "foreign-ref") {
            sendBody(call.get(), body(Kind::kReply, 0, 0, {},
                                      {{processTransport().server().endpointName(), 999}}));
        } else if (how == "no-room") {
            std::vector<uint8_t> reply = body(Kind::kReply, 0, 0);
            sendMessage(call.get(), reply.data(), reply.size(), nulls.data(), nulls.size(), 1000);
        }
        while (!done) poll(nullptr, 0, 10);
    });
    sp<IBinder> proxy = processTransport().proxies().obtain(name, 1, false);
    std::vector<UniqueFd> holes;
    if (how == "no-room") {
        for (int i = 0; i < 500 && !linked; ++i) poll(nullptr, 0, 10);
        // Our call's socket, the server's end of it, and two to spare for the sanitizers'
        // own checks: fewer than the reply's eight.
        holes = allowOnly(4);
    }
    Parcel request, reply;
    writeHeader(&request);
    status_t status = proxy->transact(kPing, request, &reply);
    done = true;
    server.join();
    unlink(address.sun_path);
    switch (status) {
        case android::DEAD_OBJECT:
            return 10;
        case android::FAILED_TRANSACTION:
            return 11;
        case android::NO_MEMORY:
            return 12;
        default:
            return 13;
    }
}

int forgeCount(const char* dir, Kind kind, uint64_t id) {
    UniqueFd fd = rawConnect(dir, android::hardware::details::kManagerEndpoint);
    if (!fd.ok()) return 2;
    sendHello(fd.get());
    sendBody(fd.get(), body(kind, id, static_cast<uint32_t>(getpid())));
    return droppedByPeer(fd.get()) ? 0 : 1;
}

int untakenHeld(const char* dir) {
    UniqueFd fd = rawConnect(dir, android::hardware::details::kManagerEndpoint);
    if (!fd.ok()) return 2;
    sendHello(fd.get());
    Parcel request;
    writeHeader(&request);
    sendBody(fd.get(), body(Kind::kTransaction, 0, kGetHeld,
                            android::hardware::details::ParcelWire::bytes(request)));
    return replyStatus(fd.get()) == OK ? 0 : 1;
}

int floodAcquires(const char* dir) {
    using android::hardware::details::kMaxInFlightPerPeer;
    Parcel reply;
    if (status_t err = callManager(kNewObject, &reply); err != OK) return fail("new object", err);
    sp<IBinder> object;
    if (status_t err = reply.readStrongBinder(&object); err != OK) return fail("read", err);
    uint64_t id = android::hardware::details::ProxyTable::idOf(object->remoteBinder());
    UniqueFd fd = rawConnect(dir, android::hardware::details::kManagerEndpoint);
    if (!fd.ok()) return 2;
    sendHello(fd.get());
    size_t accepted = 0, refused = 0;
    for (size_t i = 0; i < kMaxInFlightPerPeer + 100; ++i) {
        // Forwarded to a process that will never take them: they stay until they expire.
        sendBody(fd.get(), body(Kind::kAcquire, id, 1));
        status_t status = replyStatus(fd.get());
        if (status == OK) {
            ++accepted;
        } else if (status == android::NO_MEMORY) {
            ++refused;
        } else {
            return fail("acquire answered", status);
        }
    }
    if (accepted != kMaxInFlightPerPeer || refused != 100) return fail("accepted", int(accepted));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    alarm(30);  // a hang fails instead of stalling the suite
    if (argc == 4 && strcmp(argv[1], "manager") == 0) {
        return serveAsManager(atoi(argv[2]), atoi(argv[3]));
    }
    if (argc == 3 && strcmp(argv[1], "ping") == 0) return pingManager(atoi(argv[2]));
    if (argc == 2 && strcmp(argv[1], "callback") == 0) return callBack();
    if (argc == 3 && strcmp(argv[1], "fetch-write") == 0) return fetchAndWrite(argv[2]);
    if (argc == 3 && strcmp(argv[1], "as-nobody") == 0) return pingAsNobody(argv[2]);
    if (argc == 5 && strcmp(argv[1], "forge") == 0) {
        return forgeCount(argv[2], static_cast<Kind>(atoi(argv[3])),
                          strtoull(argv[4], nullptr, 10));
    }
    if (argc == 2 && strcmp(argv[1], "lend") == 0) return lend();
    if (argc == 3 && strcmp(argv[1], "raw-server") == 0) return callRawServer(argv[2]);
    if (argc == 3 && strcmp(argv[1], "acquire-flood") == 0) return floodAcquires(argv[2]);
    if (argc == 3 && strcmp(argv[1], "untaken-held") == 0) return untakenHeld(argv[2]);
    fprintf(stderr, "transport_helper: bad arguments\n");
    return 2;
}
