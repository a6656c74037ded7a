// SPDX-License-Identifier: Apache-2.0
// A second client process for the cross-process tests: fetches a name through the service and
// uses what it got, so the test can confirm with the kernel that the descriptors are the ones
// another process stored.
//   zorva_peer get NAME             prints "result R fds N ints I1 I2 ..."
//   zorva_peer write NAME TEXT...   writes TEXTk through the k-th descriptor of NAME
#include <android/hardware/zorva/1.0/IZorva.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::zorva::V1_0::IZorva;

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: zorva_peer get NAME | write NAME TEXT...\n");
        return 2;
    }
    const std::string command = argv[1];
    sp<IZorva> zorva = IZorva::tryGetService("default");
    if (zorva == nullptr) {
        fprintf(stderr, "zorva_peer: no service\n");
        return 2;
    }
    int status = 0;
    auto ret = zorva->GetAppFlag(argv[2], [&](int32_t result, const hidl_handle& fd) {
        const native_handle_t* native = fd.getNativeHandle();
        if (command == "get") {
            printf("result %d fds %d ints", result, native != nullptr ? native->numFds : -1);
            for (int i = 0; native != nullptr && i < native->numInts; ++i) {
                printf(" %d", native->data[native->numFds + i]);
            }
            printf("\n");
            return;
        }
        for (int i = 3; i < argc; ++i) {
            const int k = i - 3;
            if (native == nullptr || k >= native->numFds) {
                status = 1;
                return;
            }
            const size_t length = strlen(argv[i]);
            if (write(native->data[k], argv[i], length) != static_cast<ssize_t>(length)) status = 1;
        }
    });
    if (!ret.isOk()) {
        fprintf(stderr, "zorva_peer: %s\n", ret.description().c_str());
        return 2;
    }
    return status;
}
