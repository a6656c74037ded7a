// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace android::hidl::manager::implementation {

// Interface and instance names: 1 to kMaxNameLength printable ASCII characters without blanks,
// so every name fits one table cell and one log line.
bool isValidName(const std::string& name);
// What a listener may wait for: an interface, and one instance of it or (empty) every one.
bool isValidListenedName(const std::string& fqName, const std::string& instance);

}  // namespace android::hidl::manager::implementation
