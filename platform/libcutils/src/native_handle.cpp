// SPDX-License-Identifier: Apache-2.0
#include <cutils/native_handle.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Builds, copies, closes and frees native handles, each one a single block with the header in
// front and its data right behind. Closing and freeing are separate steps: native_handle_close
// must come before native_handle_delete when the descriptors are to go too, as the failure path of
// native_handle_clone does.
bool countsValid(int numFds, int numInts) {
    return numFds >= 0 && numInts >= 0 && numFds <= NATIVE_HANDLE_MAX_FDS &&
           numInts <= NATIVE_HANDLE_MAX_INTS;
}

// With 4-byte ints, 2 descriptors and 3 integers take 12 + 4 * 5 = 32 bytes. Callers check the
// counts first, as a negative one would wrap in size_t.
size_t handleBytes(int numFds, int numInts) {
    return sizeof(native_handle_t) + sizeof(int) * (static_cast<size_t>(numFds) + numInts);
}

}  // namespace

extern "C" {

native_handle_t* native_handle_init(char* storage, int numFds, int numInts) {
    // The size of storage cannot be checked here; the caller must provide room for both counts.
    // data[] is left as it was.
    if (storage == nullptr || !countsValid(numFds, numInts)) return nullptr;
    native_handle_t* handle = reinterpret_cast<native_handle_t*>(storage);
    handle->version = sizeof(native_handle_t);
    handle->numFds = numFds;
    handle->numInts = numInts;
    return handle;
}

int native_handle_close(const native_handle_t* h) {
    if (h == nullptr || h->version != sizeof(native_handle_t)) return -EINVAL;
    int result = 0;
    for (int i = 0; i < h->numFds; ++i) {
        // Goes on after a failure, so one bad descriptor does not leave the later ones open.
        if (close(h->data[i]) != 0) result = -errno;
    }
    return result;
}

native_handle_t* native_handle_create(int numFds, int numInts) {
    if (!countsValid(numFds, numInts)) return nullptr;
    // The zeroed slots read as descriptor 0, not as empty, so they need filling before
    // native_handle_close is called.
    void* storage = calloc(1, handleBytes(numFds, numInts));
    if (storage == nullptr) return nullptr;
    return native_handle_init(static_cast<char*>(storage), numFds, numInts);
}

native_handle_t* native_handle_clone(const native_handle_t* handle) {
    if (handle == nullptr || handle->version != sizeof(native_handle_t) ||
        !countsValid(handle->numFds, handle->numInts)) {
        return nullptr;
    }
    // Every element is written below: no need to zero them first.
    void* storage = malloc(handleBytes(handle->numFds, handle->numInts));
    if (storage == nullptr) return nullptr;
    native_handle_t* clone =
            native_handle_init(static_cast<char*>(storage), handle->numFds, handle->numInts);
    for (int i = 0; i < handle->numFds; ++i) {
        clone->data[i] = fcntl(handle->data[i], F_DUPFD_CLOEXEC, 0);
        if (clone->data[i] < 0) {
            // Out of descriptors (or a stale one): give back the duplicates made so far.
            const int saved = errno;
            // Cuts the handle down to the duplicates that exist: if the third fails, i is 2 and
            // only data[0] and data[1] are closed. The slots after them are failed or
            // uninitialised.
            clone->numFds = i;
            native_handle_close(clone);
            native_handle_delete(clone);
            // close and free may change errno; the caller gets the reason fcntl failed.
            errno = saved;
            return nullptr;
        }
    }
    for (int i = 0; i < handle->numInts; ++i) {
        // The integers begin right after the descriptors, so with 2 descriptors the first one is
        // data[2].
        clone->data[handle->numFds + i] = handle->data[handle->numFds + i];
    }
    return clone;
}

int native_handle_delete(native_handle_t* h) {
    if (h == nullptr) return 0;
    if (h->version != sizeof(native_handle_t)) return -EINVAL;
    free(h);
    return 0;
}

}  // extern "C"
