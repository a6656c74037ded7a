// SPDX-License-Identifier: Apache-2.0
// The smallest useful client: finds the service, stores the write end of a pipe under a name,
// fetches it back and writes through the fetched copy, then reads what arrived on the read end.
#include <android/hardware/zorva/1.0/IZorva.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::zorva::V1_0::IZorva;

int main() {
    // Waits until the instance is registered, saying on stderr why it waits, once for each
    // reason (IZorva::tryGetService answers null at once instead).
    sp<IZorva> zorva = IZorva::getService("default");
    if (zorva == nullptr) {
        fprintf(stderr, "example: android.hardware.zorva@1.0::IZorva/default is not to be had\n");
        return 1;
    }
    if (!zorva->isRemote()) {
        fprintf(stderr, "example: expected the service of another process\n");
        return 1;
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 1;
    native_handle_t* native = native_handle_create(1 /* fds */, 0 /* ints */);
    native->data[0] = fds[1];
    // The service keeps a copy of the descriptor; ours stays ours.
    auto set = zorva->SetAppFlag("example pipe", hidl_handle(native));
    native_handle_delete(native);
    close(fds[1]);
    if (!set.isOk()) {
        fprintf(stderr, "example: SetAppFlag: %s\n", set.description().c_str());
        return 1;
    }

    const std::string message = "written through a fetched descriptor";
    bool written = false;
    // The fetched handle's descriptors are only valid inside the callback: use (or dup) them here.
    auto get = zorva->GetAppFlag("example pipe", [&](int32_t result, const hidl_handle& fd) {
        if (result != 1 || fd.getNativeHandle() == nullptr || fd->numFds != 1) return;
        written = write(fd->data[0], message.data(), message.size()) ==
                  static_cast<ssize_t>(message.size());
    });
    if (!get.isOk() || !written) {
        fprintf(stderr, "example: GetAppFlag: %s\n",
                get.isOk() ? "no pipe" : get.description().c_str());
        return 1;
    }

    char buffer[64] = {};
    const ssize_t n = read(fds[0], buffer, sizeof(buffer) - 1);
    close(fds[0]);
    if (n != static_cast<ssize_t>(message.size()) || message != buffer) {
        fprintf(stderr, "example: the pipe did not carry the message\n");
        return 1;
    }
    printf("example: %s\n", buffer);
    return 0;
}
