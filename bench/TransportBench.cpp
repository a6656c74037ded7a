// SPDX-License-Identifier: Apache-2.0
// Costs of the transport seen by a caller: a small two-way call, a oneway call, a call that
// carries 1 MiB each way, and one that carries a native handle of many descriptors. The server
// is a child process serving with one thread, as the zorva service does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <hidl/HidlTransportSupport.h>
#include <hwbinder/Binder.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace {

using android::OK;
using android::sp;
using android::status_t;
using android::hardware::BHwBinder;
using android::hardware::IBinder;
using android::hardware::Parcel;

// Measures calls between two processes. main forks a child that registers an Echo as context
// manager and serves it, while the parent waits for one byte on a pipe before it fetches the proxy
// into gServer and runs the benchmarks against it. These codes are what both sides agree on: each
// benchmark sends one of them and Echo::onTransact switches on it. Parent and child find each
// other through the directory named in HWBINDER_DIR, which must therefore be set before the fork.
enum : uint32_t { kPing = 1, kEcho, kTakeHandle };

class Echo : public BHwBinder {
protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t,
                        TransactCallback) override {
        switch (code) {
            case kPing:
                return OK;
            case kEcho: {
                uint32_t size;
                size_t handle;
                const void* bytes;
                // Reads in the order BM_EchoBytes writes: the length first, then a buffer of that
                // length.
                if (data.readUint32(&size) != OK || data.readBuffer(size, &handle, &bytes) != OK) {
                    return android::BAD_VALUE;
                }
                return reply->writeBuffer(bytes, size, &handle);
            }
            case kTakeHandle: {
                const native_handle_t* handle;
                // The handle is read without duplicating its descriptors, so no dup calls add to
                // the measured time.
                return data.readNativeHandleNoDup(&handle);
            }
            default:
                return android::UNKNOWN_TRANSACTION;
        }
    }
};

// Null until main has the proxy, so the benchmarks may run only after that.
sp<IBinder> gServer;

void BM_TwoWayCall(benchmark::State& state) {
    Parcel request;
    for (auto _ : state) {
        Parcel reply;
        if (gServer->transact(kPing, request, &reply) != OK) state.SkipWithError("call failed");
    }
}
BENCHMARK(BM_TwoWayCall);

void BM_OnewayCall(benchmark::State& state) {
    Parcel request;
    for (auto _ : state) {
        // A oneway call has no reply to wait for, so this times the sender's side and not the
        // server's work.
        if (gServer->transact(kPing, request, nullptr, IBinder::FLAG_ONEWAY) != OK) {
            state.SkipWithError("call failed");
        }
    }
    Parcel reply;
    gServer->transact(kPing, request, &reply);  // the server catches up before the next case
}
BENCHMARK(BM_OnewayCall);

void BM_EchoBytes(benchmark::State& state) {
    std::vector<uint8_t> bytes(state.range(0), 0x5a);
    Parcel request;
    size_t handle;
    request.writeUint32(bytes.size());
    request.writeBuffer(bytes.data(), bytes.size(), &handle);
    for (auto _ : state) {
        Parcel reply;
        if (gServer->transact(kEcho, request, &reply) != OK) state.SkipWithError("call failed");
    }
    // Each iteration counts its bytes twice, once out and once back: an argument of 64 makes 128
    // bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * state.range(0));
}
BENCHMARK(BM_EchoBytes)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);

void BM_SendHandle(benchmark::State& state) {
    int fds = static_cast<int>(state.range(0));
    native_handle_t* handle = native_handle_create(fds, 0);
    for (int i = 0; i < fds; ++i) handle->data[i] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    Parcel request;
    // The parcel does not duplicate the descriptors, so they must stay open until the loop is
    // done.
    request.writeNativeHandleNoDup(handle);
    for (auto _ : state) {
        Parcel reply;
        if (gServer->transact(kTakeHandle, request, &reply) != OK) {
            state.SkipWithError("call failed");
        }
    }
    // Closing comes before deleting, because the descriptors are read from the handle's own
    // memory.
    native_handle_close(handle);
    native_handle_delete(handle);
}
BENCHMARK(BM_SendHandle)->Arg(1)->Arg(1024);

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char dir[] = "/tmp/zorva-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    setenv("HWBINDER_DIR", dir, 1);
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    // BM_SendHandle opens up to 1024 descriptors on top of those already open, which a soft limit
    // of 1024 would not allow. Raised before the fork, the limit holds for the server too.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    int ready[2];
    if (pipe(ready) != 0) return 1;
    pid_t server = fork();
    if (server == 0) {
        close(ready[0]);
        android::hardware::configureRpcThreadpool(1, true);
        // Registration precedes the byte on the pipe, so the parent cannot look for the manager
        // too early.
        if (android::hardware::ProcessState::self()->becomeContextManager(new Echo()) != OK)
            _exit(1);
        char byte = 'r';
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        android::hardware::joinRpcThreadpool();
    }
    // With the parent's copy of the write end closed, a child that exits early makes the read
    // below return 0 instead of blocking; status then stays 1.
    close(ready[1]);
    char byte;
    int status = 1;
    if (read(ready[0], &byte, 1) == 1 &&
        (gServer = android::hardware::ProcessState::self()->getContextObject(nullptr)) != nullptr) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        status = 0;
    }
    gServer = nullptr;
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    std::error_code ignored;
    // The overload with an error_code reports failure there instead of throwing.
    std::filesystem::remove_all(dir, ignored);
    return status;
}
