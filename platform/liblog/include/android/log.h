// SPDX-License-Identifier: Apache-2.0
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT,
    ANDROID_LOG_VERBOSE,
    ANDROID_LOG_DEBUG,
    ANDROID_LOG_INFO,
    ANDROID_LOG_WARN,
    ANDROID_LOG_ERROR,
    ANDROID_LOG_FATAL,
    ANDROID_LOG_SILENT,
} android_LogPriority;

// Writes "<priority letter> <tag>: <message>" to standard error. Answers the bytes written.
int __android_log_print(int prio, const char* tag, const char* fmt, ...)
        __attribute__((format(printf, 3, 4)));

// Writes the tag and the message (or the failed condition) to standard error and aborts.
void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...)
        __attribute__((noreturn, format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif
