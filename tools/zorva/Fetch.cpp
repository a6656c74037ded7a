// SPDX-License-Identifier: Apache-2.0
#include "Fetch.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "Cli.h"
#include "Service.h"

namespace zorva_cli {

using ::android::hardware::hidl_handle;

// Calls GetAppFlag and turns the handle lent to its callback into descriptors and integers that a
// FetchedFlag owns. The callback fills the flag and a few locals, and fetchFlag judges them after
// the call returns. The destructor closes whatever fds still holds, so copies made before a
// failure do not leak; code that closes them itself must empty the vector, as runActivated does.
FetchedFlag::~FetchedFlag() {
    for (int fd : fds) close(fd);
}

void fetchFlag(::android::hardware::zorva::V1_0::IZorva& zorva, const std::string& name,
               FetchedFlag* flag) {
    bool called = false;
    int32_t result = 0;
    int dupErrno = 0;
    // Nothing may be thrown through the transport: the callback only records, failures follow.
    auto ret = zorva.GetAppFlag(name, [&](int32_t answer, const hidl_handle& fd) {
        called = true;
        result = answer;
        const native_handle_t* native = fd.getNativeHandle();
        // An answer of 1 with a null handle still counts as stored, with hasHandle left false.
        if (answer != 1 || native == nullptr) return;
        flag->hasHandle = true;
        for (int i = 0; i < native->numFds; ++i) {
            const int copy = fcntl(native->data[i], F_DUPFD_CLOEXEC, 3);
            if (copy < 0) {
                dupErrno = errno;
                return;
            }
            flag->fds.push_back(copy);
        }
        // The integers follow the descriptors in data: with 2 descriptors and 1 integer, data[2]
        // is copied.
        flag->ints.assign(native->data + native->numFds,
                          native->data + native->numFds + native->numInts);
    });
    // The transport error is checked first, because a failed call may not have run the callback.
    checkCall(ret, "GetAppFlag");
    if (!called) fail("GetAppFlag returned without an answer");
    if (result != 0 && result != 1)
        fail("GetAppFlag answered an unknown result " + std::to_string(result));
    if (dupErrno != 0) {
        fail(std::string("cannot keep the handle's descriptors: ") + strerror(dupErrno));
    }
    flag->stored = result == 1;
}

}  // namespace zorva_cli
