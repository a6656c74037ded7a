// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdio.h>

#include <string>

namespace zorva_tools {

// Text that came from another process (names, paths, labels) made safe for a terminal: control
// bytes and backslashes become \xNN escapes, everything else stays as it is.
inline std::string printable(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c != 0x7f && c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        char escape[5];
        snprintf(escape, sizeof(escape), "\\x%02x", c);
        out += escape;
    }
    return out;
}

}  // namespace zorva_tools
