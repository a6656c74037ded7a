// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <android/hardware/zorva/1.0/IZorva.h>

namespace zorva_cli {

// What GetAppFlag answered, with descriptors of our own: the handle's are only lent for the
// callback, so each is duplicated inside it (close-on-exec, numbered 3 or above).
class FetchedFlag {
public:
    FetchedFlag() = default;
    ~FetchedFlag();
    FetchedFlag(const FetchedFlag&) = delete;
    FetchedFlag& operator=(const FetchedFlag&) = delete;

    bool stored = false;
    bool hasHandle = false;  // stored as a native handle, not as "no native handle"
    std::vector<int> fds;
    std::vector<int32_t> ints;
};

// Fetches name; a failure when the call fails, the service answers nonsense or a descriptor
// cannot be duplicated.
void fetchFlag(::android::hardware::zorva::V1_0::IZorva& zorva, const std::string& name,
               FetchedFlag* flag);

}  // namespace zorva_cli
