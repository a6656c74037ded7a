// SPDX-License-Identifier: Apache-2.0
// Two transports in one process, each with its own endpoint, exports and proxies: a transport
// keeps nothing process-wide, so the second talks to the first over real sockets as another
// process would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/Parcel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "TestObjects.h"
#include "TestSupport.h"
#include "transport/calls/Calls.h"
#include "transport/calls/TransportThread.h"
#include "transport/context/Transport.h"

namespace zorva_test {
namespace {

using android::OK;
using android::hardware::details::checkRuntimeDir;
using android::hardware::details::ProxyCalls;
using android::hardware::details::Transport;
using android::hardware::details::TransportThread;

// One transport of the test with its own serving thread; each thread that calls through its
// proxies has its own part in it. It lives for the rest of the process, as transports do.
class TestTransport : public ProxyCalls {
public:
    TestTransport()
        : mTransport(
                  [](std::string* dir) {
                      *dir = runtimeDir();
                      return checkRuntimeDir(*dir);
                  },
                  *this, [this] { std::thread([this] { thread().serve(false); }).detach(); }) {}

    Transport& transport() { return mTransport; }

    status_t transact(const std::string& endpoint, uint64_t id, uint32_t code, const Parcel& data,
                      Parcel* reply, uint32_t flags) override {
        return transactRemote(thread().calls(), endpoint, id, code, data, reply, flags);
    }

private:
    TransportThread& thread() {
        std::lock_guard<std::mutex> lock(mLock);
        std::unique_ptr<TransportThread>& part = mThreads[std::this_thread::get_id()];
        if (part == nullptr) part = std::make_unique<TransportThread>(mTransport);
        return *part;
    }

    std::mutex mLock;
    std::map<std::thread::id, std::unique_ptr<TransportThread>> mThreads;
    Transport mTransport;
};

bool socketFileExists(const std::string& name) {
    struct stat st;
    return lstat((runtimeDir() + "/" + name).c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

TEST(TwoTransportsTest, TheSecondCallsTheFirstOverItsOwnSocketsAndPassesDescriptors) {
    static TestTransport* const owner = new TestTransport();
    static TestTransport* const user = new TestTransport();

    // The owner hands the user a reference to its object, as a message to this process would.
    sp<BHwBinder> object = new TestObject();
    uint64_t id = 0;
    ASSERT_EQ(owner->transport().server().ensureEndpoint(), OK);
    ASSERT_EQ(owner->transport().exports().exportForTransfer(object, getpid(), &id), OK);
    const std::string ownerName = owner->transport().server().endpointName();
    sp<IBinder> proxy = user->transport().proxies().obtain(ownerName, id, true /* transferred */);
    ASSERT_NE(proxy->remoteBinder(), nullptr);

    // A pipe's write end goes to the owner's object and comes back as a copy of its own.
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = pipeFds[1];
    {
        Parcel request, reply;
        writeHeader(&request);
        request.writeNativeHandleNoDup(handle);
        ASSERT_EQ(proxy->transact(kStore, request, &reply), OK);
    }
    native_handle_close(handle);
    native_handle_delete(handle);
    Parcel request, reply;
    writeHeader(&request);
    ASSERT_EQ(proxy->transact(kFetch, request, &reply), OK);
    const native_handle_t* fetched = nullptr;
    ASSERT_EQ(reply.readNativeHandleNoDup(&fetched), OK);
    ASSERT_EQ(fetched->numFds, 1);
    ASSERT_EQ(write(fetched->data[0], "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(read(pipeFds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'x') << "the descriptor that came back is the same pipe";
    close(pipeFds[0]);

    // Each has an endpoint of its own (the user's for its reference counts' replies is made
    // only if it exports something; it does not), and neither knows the other's objects.
    ASSERT_EQ(user->transport().server().ensureEndpoint(), OK);
    const std::string userName = user->transport().server().endpointName();
    EXPECT_NE(userName, ownerName);
    EXPECT_TRUE(socketFileExists(ownerName));
    EXPECT_TRUE(socketFileExists(userName));
    EXPECT_EQ(owner->transport().exports().callTarget(getpid(), id), object)
            << "the user's process holds the reference it took over";
    EXPECT_EQ(user->transport().exports().lookup(id), nullptr);
}

}  // namespace
}  // namespace zorva_test
