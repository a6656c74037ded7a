// SPDX-License-Identifier: Apache-2.0
#include <android/hardware/zorva/1.0/implementation/CallLines.h>

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <charconv>

namespace android::hardware::zorva::V1_0::implementation {

namespace {

// A buffer that once held a very long name gives its memory back rather than keep it for good.
constexpr size_t kKeptCapacity = 64 * 1024;

// How long a full non-blocking standard output may hold a call up.
constexpr int kStallMs = 1000;

constexpr bool needsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7f || c == '\\';
}

// Where a plain run of a name ends: at its end or at a byte to escape.
constexpr std::array<bool, 256> kRunEnds = [] {
    std::array<bool, 256> ends{};
    for (int c = 0; c < 256; ++c) ends[c] = needsEscape(static_cast<unsigned char>(c));
    return ends;
}();

void appendEscaped(std::string& out, const char* text) {
    static const char kHex[] = "0123456789abcdef";
    // Most names have nothing to escape: one pass to their end, one append.
    const char* p = text;
    while (!kRunEnds[static_cast<unsigned char>(*p)]) ++p;
    if (*p == '\0') {
        out.append(text, static_cast<size_t>(p - text));
        return;
    }
    for (const char* run = text;; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c != '\0' && !needsEscape(c)) continue;
        out.append(run, static_cast<size_t>(p - run));
        if (c == '\0') return;
        if (c == '\\') {
            out += "\\\\";
        } else {
            const char escape[] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xf]};
            out.append(escape, sizeof(escape));
        }
        run = p + 1;
    }
}

}  // namespace

CallLines& CallLines::name(const hidl_string& name) {
    appendEscaped(mText, name.c_str());
    return *this;
}

CallLines& CallLines::number(int value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    mText.append(digits, static_cast<size_t>(end - digits));
    return *this;
}

void CallLines::writeOut() noexcept {
    // Whatever else went to stdout through stdio goes first, so the order stays.
    if (__fpending(stdout) > 0) fflush(stdout);
    const int fd = fileno(stdout);
    const char* data = mText.data();
    size_t left = mText.size();
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            // A non-blocking output that is full: its reader gets a while, not forever.
            pollfd out{fd, POLLOUT, 0};
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && poll(&out, 1, kStallMs) == 1) {
                continue;
            }
            break;  // nowhere to write them; the call goes on
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    drop();
}

void CallLines::drop() noexcept {
    mText.clear();
    if (mText.capacity() > kKeptCapacity) mText.shrink_to_fit();
}

std::string escapedName(const hidl_string& name) {
    std::string out;
    appendEscaped(out, name.c_str());
    return out;
}

}  // namespace android::hardware::zorva::V1_0::implementation
