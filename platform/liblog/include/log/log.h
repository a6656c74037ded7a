// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/log.h>

#ifndef LOG_TAG
// Logging macros that hand LOG_TAG and a printf-style format to liblog; a source that defines
// LOG_TAG before this header replaces the null tag.
#define LOG_TAG nullptr
#endif

#define ALOGE(...) ((void)__android_log_print(ANDROID_LOG_ERROR, LOG_TAG, __VA_ARGS__))
#define ALOGW(...) ((void)__android_log_print(ANDROID_LOG_WARN, LOG_TAG, __VA_ARGS__))
#define ALOGI(...) ((void)__android_log_print(ANDROID_LOG_INFO, LOG_TAG, __VA_ARGS__))

#define LOG_ALWAYS_FATAL(...) __android_log_assert(nullptr, LOG_TAG, __VA_ARGS__)
// The message arguments are evaluated only when cond holds.
#define LOG_ALWAYS_FATAL_IF(cond, ...) \
    ((cond) ? __android_log_assert(#cond, LOG_TAG, __VA_ARGS__) : (void)0)
