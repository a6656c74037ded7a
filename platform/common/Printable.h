// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// Text that came from another process (names, paths, labels, messages) made safe for a terminal,
// the way the service's log writes names: a control byte becomes \xNN, a backslash \\, and
// everything else stays as it is.
inline std::string printable(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char byte : text) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7f) {
            out += {'\\', 'x', kHex[c >> 4], kHex[c & 0xf]};
        } else {
            out += byte;
        }
    }
    return out;
}
