// SPDX-License-Identifier: Apache-2.0
#include "Client.h"

#include <fcntl.h>
#include <unistd.h>

#include "Names.h"

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::zorva::V1_0::IZorva;

namespace zorva::bench {

// Calls the running service and reduces each call to true or false. connect() puts the write end
// of a new pipe into a one-descriptor handle and stores it under kGetName, so that get() has
// something to find; set() sends the same handle under kSetName. The client owns the handle and
// both pipe ends, so a failed first store also closes them as the client goes.
std::unique_ptr<Client> Client::connect() {
    sp<IZorva> zorva = IZorva::tryGetService("default");
    int fds[2];
    if (zorva == nullptr || pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = fds[1];
    std::unique_ptr<Client> client(new Client(zorva, fds[0], handle));
    if (!zorva->SetAppFlag(client->mGetName, hidl_handle(handle)).isOk()) return nullptr;
    return client;
}

Client::Client(sp<IZorva> zorva, int readEnd, native_handle_t* handle)
    : mZorva(std::move(zorva)),
      mReadEnd(readEnd),
      mHandle(handle),
      mGetName(kGetName),
      mSetName(kSetName) {}

Client::~Client() {
    native_handle_close(mHandle);
    native_handle_delete(mHandle);
    close(mReadEnd);
}

bool Client::get() {
    bool found = false;
    // The callback runs before GetAppFlag returns, so found is settled when it is read below.
    const auto ret = mZorva->GetAppFlag(mGetName, [&](int32_t result, const hidl_handle& fd) {
        const native_handle_t* native = fd.getNativeHandle();
        found = result == 1 && native != nullptr && native->numFds == 1;
    });
    return ret.isOk() && found;
}

bool Client::set() {
    return mZorva->SetAppFlag(mSetName, hidl_handle(mHandle)).isOk();
}

}  // namespace zorva::bench
