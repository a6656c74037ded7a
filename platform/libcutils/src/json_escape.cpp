// SPDX-License-Identifier: Apache-2.0
#include "json_escape.h"

#include <stdio.h>

namespace {

// Turns any bytes into text that can stand between the quotes of a JSON string. appendJsonEscaped
// walks the input once: ASCII goes through a switch, and a byte from 0x80 up goes to
// multiByteLength, which decides whether a whole sequence is copied unchanged or one byte is
// replaced.
bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at text[i] (two to four bytes), or 0 when there is none.
size_t multiByteLength(const std::string& text, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // Leads 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes: C1 BF
    // would be 0x7F.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this check also keeps the reads
    // below in bounds.
    if (i + length > text.size()) return 0;
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    // ED A0 80 would be the surrogate U+D800; its second byte 0xA0 is above the 0x9F set for that
    // lead, so it is refused.
    if (second < low || second > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if (!isContinuation(static_cast<unsigned char>(text[i + k]))) return 0;
    }
    return length;
}

}  // namespace

void appendJsonEscaped(std::string& out, const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t length = multiByteLength(text, i);
            if (length == 0) {
                out += "\\ufffd";
                // Moves on by one byte only, so a good character after a broken sequence survives:
                // E2 82 41 gives two replacements and then A.
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    // The escape is six characters and a terminating NUL, so eight bytes are
                    // enough; 0x1B comes out as u001b after the backslash.
                    char escaped[8];
                    snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
}
