// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdalign.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NATIVE_HANDLE_MAX_FDS 1024
#define NATIVE_HANDLE_MAX_INTS 1024

// A bundle of descriptors and integers: the header's version is sizeof(native_handle_t), then
// numFds descriptors followed by numInts integers in data[].
typedef struct native_handle {
    int version;
    int numFds;
    int numInts;
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wzero-length-array"
#endif
    int data[0];
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
} native_handle_t;

typedef const native_handle_t* buffer_handle_t;

#ifdef __cplusplus
static_assert(sizeof(native_handle_t) == 3 * sizeof(int) &&
                      offsetof(native_handle_t, data) == sizeof(native_handle_t),
              "the header is three ints with the descriptors and integers right after it");
#endif

// Storage for a native handle of the given counts, for native_handle_init.
#define NATIVE_HANDLE_DECLARE_STORAGE(name, maxFds, maxInts) \
    alignas(native_handle_t) char(                           \
            name)[sizeof(native_handle_t) + sizeof(int) * ((maxFds) + (maxInts))]

// Initialises a handle in caller-provided storage; null when the counts are out of range.
native_handle_t* native_handle_init(char* storage, int numFds, int numInts);

// Closes every descriptor of the handle (not the handle itself); 0, or -errno of the last failure.
int native_handle_close(const native_handle_t* h);

// Allocates a handle with room for the counts; null when they are negative or over the limits.
native_handle_t* native_handle_create(int numFds, int numInts);

// Copies the handle with duplicated descriptors (close-on-exec); null when any duplicate fails,
// in which case nothing is left open.
native_handle_t* native_handle_clone(const native_handle_t* handle);

// Frees the handle without closing its descriptors; 0, or -EINVAL for a handle of another version.
int native_handle_delete(native_handle_t* h);

#ifdef __cplusplus
}
#endif
