// SPDX-License-Identifier: Apache-2.0
#include "Names.h"

#include <algorithm>

#include "Limits.h"

namespace android::hidl::manager::implementation {

// The length is checked before the characters, so an overlong name is never scanned. Bytes above
// 0x7f fail the range whether char is signed or not.
bool isValidName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxNameLength &&
           std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c <= '~'; });
}

bool isValidListenedName(const std::string& fqName, const std::string& instance) {
    return isValidName(fqName) && (instance.empty() || isValidName(instance));
}

}  // namespace android::hidl::manager::implementation
