// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace android::hardware::details {

// A fully qualified interface name, "<package>@<major>.<minor>::<Interface>".
struct FqName {
    std::string package;  // dot-separated identifiers
    std::string version;  // "<major>.<minor>"
    std::string name;     // an identifier
};

// False unless the text is exactly of that form, so no part can hold a path separator.
bool parseFqName(const std::string& text, FqName* out);

}  // namespace android::hardware::details
