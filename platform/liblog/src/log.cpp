// SPDX-License-Identifier: Apache-2.0
#include <android/log.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

// Turns printf-style log calls into single lines on standard error. Both entry points build the
// message with format() and hand it to writeLine(); the assert one then flushes stdio and aborts.
char priorityLetter(int prio) {
    static const char kLetters[] = "??VDIWEFS";
    // sizeof counts the terminator, hence the - 1: ERROR is 6 and gives 'E', while 9 or a negative
    // value gives '?'.
    return prio >= 0 && prio < static_cast<int>(sizeof(kLetters) - 1) ? kLetters[prio] : '?';
}

std::string format(const char* fmt, va_list args) {
    if (fmt == nullptr) return std::string();
    // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the second pass.
    va_list copy;
    va_copy(copy, args);
    const int needed = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (needed <= 0) return std::string();
    // vsnprintf also writes a terminator: "abc" needs 3, gets 4 bytes, and is cut back to 3.
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    vsnprintf(text.data(), text.size(), fmt, args);
    text.resize(static_cast<size_t>(needed));
    return text;
}

// One fprintf per line, so lines from several threads do not interleave.
int writeLine(char letter, const char* tag, const std::string& message) {
    return fprintf(stderr, "%c %s: %s\n", letter, tag != nullptr ? tag : "", message.c_str());
}

}  // namespace

extern "C" {

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string message = format(fmt, args);
    va_end(args);
    return writeLine(priorityLetter(prio), tag, message);
}

void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...) {
    std::string message;
    // A format wins over the condition text, which is then not printed.
    if (fmt != nullptr) {
        va_list args;
        va_start(args, fmt);
        message = format(fmt, args);
        va_end(args);
    } else if (cond != nullptr) {
        message = std::string("Assertion failed: ") + cond;
    } else {
        message = "Unspecified assertion failed";
    }
    writeLine('F', tag, message);
    // abort() writes out no stdio buffer: what the process printed goes out before it ends.
    fflush(nullptr);
    abort();
}

}  // extern "C"
