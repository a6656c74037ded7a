// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ATRACE_TAG_NEVER 0
#define ATRACE_TAG_ALWAYS (1 << 0)
#define ATRACE_TAG_GRAPHICS (1 << 1)
#define ATRACE_TAG_INPUT (1 << 2)
#define ATRACE_TAG_VIEW (1 << 3)
#define ATRACE_TAG_WEBVIEW (1 << 4)
#define ATRACE_TAG_WINDOW_MANAGER (1 << 5)
#define ATRACE_TAG_ACTIVITY_MANAGER (1 << 6)
#define ATRACE_TAG_SYNC_MANAGER (1 << 7)
#define ATRACE_TAG_AUDIO (1 << 8)
#define ATRACE_TAG_VIDEO (1 << 9)
#define ATRACE_TAG_CAMERA (1 << 10)
#define ATRACE_TAG_HAL (1 << 11)

// The mask of enabled tags: from the environment variable ATRACE_TAGS at load time, re-read by
// atrace_update_tags(). Only this library writes it, atomically.
extern uint64_t atrace_enabled_tags;

// Inline, since every call of every interface asks before its begin and its end: with tracing
// off the question costs one relaxed load.
static inline uint64_t atrace_get_enabled_tags(void) {
    return __atomic_load_n(&atrace_enabled_tags, __ATOMIC_RELAXED);
}

// Re-reads ATRACE_TAGS (run by report_sysprop_change()).
void atrace_update_tags(void);

// Opens and closes a section on the calling thread, whatever the tags: one JSON trace event per
// line, added to the file named by ATRACE_FILE, which stays one complete JSON array after every
// event (shared by several processes; opens in the Perfetto UI, reads with jq). An end closes the
// thread's innermost open section; with none open it writes nothing. Without ATRACE_FILE nothing is
// written.
void atrace_begin_body(const char* name);
void atrace_end_body(void);

#ifdef __cplusplus
}
#endif
