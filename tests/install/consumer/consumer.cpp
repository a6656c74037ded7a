// SPDX-License-Identifier: Apache-2.0
// A program built outside the source tree against the installed headers and libraries: it
// constructs the registry through its exported class and stores and fetches a real pipe.
#include <android/hardware/zorva/1.0/IZorva.h>
#include <android/hardware/zorva/1.0/implementation/Zorva.h>

#include <stdio.h>
#include <unistd.h>

using android::sp;
using android::hardware::hidl_handle;
using android::hardware::zorva::V1_0::IZorva;
using android::hardware::zorva::V1_0::implementation::Zorva;

int main() {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    native_handle_t* native = native_handle_create(1, 0);
    native->data[0] = fds[1];

    sp<IZorva> registry = new Zorva();
    if (!registry->SetAppFlag("pipe", hidl_handle(native)).isOk()) return 2;
    native_handle_delete(native);
    close(fds[1]);

    int32_t found = -1;
    bool wrote = false;
    auto ret = registry->GetAppFlag("pipe", [&](int32_t result, const hidl_handle& fd) {
        found = result;
        wrote = fd != nullptr && fd->numFds == 1 && write(fd->data[0], "!", 1) == 1;
    });
    char c = 0;
    if (!ret.isOk() || found != 1 || !wrote || read(fds[0], &c, 1) != 1 || c != '!') return 3;
    printf("consumer: stored and fetched a pipe through %s\n", IZorva::descriptor);
    return 0;
}
