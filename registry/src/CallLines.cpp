// SPDX-License-Identifier: Apache-2.0
#define LOG_TAG "android.hardware.zorva@1.0::Zorva"

#include <android/hardware/zorva/1.0/implementation/CallLines.h>

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <new>

#include <log/log.h>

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

// Hands out the rest of a text escaped, in runs, from a byte to escape up to the text's NUL.
template <typename Out>
__attribute__((noinline)) void escapeFrom(const char* p, Out& out) {
    static const char kHex[] = "0123456789abcdef";
    for (const char* run = p;; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c != '\0' && !needsEscape(c)) continue;
        out(run, static_cast<size_t>(p - run));
        if (c == '\0') return;
        if (c == '\\') {
            out("\\\\", 2);
        } else {
            const char escaped[] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xf]};
            out(escaped, sizeof(escaped));
        }
        run = p + 1;
    }
}

// Hands out text (up to its NUL) escaped, in runs: out(data, size). Most names have nothing to
// escape: one pass to their end and one run, without the escaping loop's set-up.
template <typename Out>
void escape(const char* text, Out&& out) {
    const char* p = text;
    while (!kRunEnds[static_cast<unsigned char>(*p)]) ++p;
    out(text, static_cast<size_t>(p - text));
    if (*p != '\0') escapeFrom(p, out);
}

}  // namespace

CallLines::~CallLines() {
    delete[] mText;
}

CallLines& CallLines::name(const hidl_string& name) {
    escape(name.c_str(), [this](const char* data, size_t size) { append(data, size); });
    return *this;
}

CallLines& CallLines::number(int value) {
    char digits[16];  // the size of one move
    static_assert(sizeof(digits) >= std::numeric_limits<int>::digits10 + 2, "every digit, a sign");
    const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    const size_t size = static_cast<size_t>(end - digits);
    // Where the whole buffer fits it goes in one move, and only its digits are kept.
    if (sizeof(digits) < mCapacity - mSize) {
        memcpy(mText + mSize, digits, sizeof(digits));
        mSize += size;
    } else {
        appendGrowing(digits, size);
    }
    return *this;
}

void CallLines::appendGrowing(const char* data, size_t size) {
    if (!grow(size)) return;
    memcpy(mText + mSize, data, size);
    mSize += size;
}

bool CallLines::grow(size_t more) {
    if (mFailed || more == 0) return false;
    // Past what a size can count no allocation could hold it (nor twice the capacity of one).
    const size_t wanted = more <= SIZE_MAX - mSize ? std::max(mSize + more, 2 * mCapacity) : 0;
    char* grown = wanted > 0 ? new (std::nothrow) char[wanted] : nullptr;
    if (grown == nullptr) {
        fail();
        return false;
    }
    if (mSize > 0) memcpy(grown, mText, mSize);
    delete[] mText;
    mText = grown;
    mCapacity = wanted;
    return true;
}

void CallLines::fail() {
    delete[] mText;
    mText = nullptr;
    mSize = 0;
    mCapacity = 0;
    mFailed = true;
}

void CallLines::writeOut() {
    // Whatever else went to stdout through stdio goes first, so the order stays.
    if (__fpending(stdout) > 0) fflush(stdout);
    const char* data = mText;
    size_t left = mSize;
    while (left > 0) {
        const ssize_t written = write(STDOUT_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            // A non-blocking output that is full: its reader gets a while, not forever.
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            const int error = errno;
            if ((error == EAGAIN || error == EWOULDBLOCK) && poll(&out, 1, kStallMs) == 1) {
                continue;
            }
            // Nowhere to write them: the call goes on without its lines.
            if (!mOutputLost) {
                ALOGE("standard output does not take the call lines (%s); they are lost until "
                      "it does",
                      error == EAGAIN || error == EWOULDBLOCK ? "full" : strerror(error));
            }
            mOutputLost = true;
            drop();
            return;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    if (mSize > 0) mOutputLost = false;
    drop();
}

void CallLines::drop() {
    mSize = 0;
    mFailed = false;
    if (mCapacity > kKeptCapacity) {
        delete[] mText;
        mText = nullptr;
        mCapacity = 0;
    }
}

NameExcerpt::NameExcerpt(const hidl_string& name) {
    char shown[kShownBytes + 1];
    const size_t length = strnlen(name.c_str(), kShownBytes + 1);
    const bool cut = length > kShownBytes;
    memcpy(shown, name.c_str(), std::min(length, kShownBytes));
    shown[std::min(length, kShownBytes)] = '\0';
    char* end = mText;
    escape(shown, [&end](const char* data, size_t size) {
        memcpy(end, data, size);
        end += size;
    });
    snprintf(end, sizeof(mText) - static_cast<size_t>(end - mText), "%s (%zu bytes)",
             cut ? "..." : "", name.size());
}

}  // namespace android::hardware::zorva::V1_0::implementation
