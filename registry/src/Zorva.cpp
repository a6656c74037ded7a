#include <android/hardware/zorva/1.0/implementation/Zorva.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace android::hardware::zorva::V1_0::implementation {

namespace {

// What the log lines show as "fd": the first element of the handle's data, or -1 when there is
// none (no native handle, or one with neither descriptors nor integers).
int firstElement(const hidl_handle& handle) {
    const native_handle_t* native = handle.getNativeHandle();
    if (native == nullptr || native->numFds + native->numInts == 0) return -1;
    return native->data[0];
}

}  // namespace

Zorva::Zorva() = default;

Zorva::~Zorva() = default;

Return<void> Zorva::SetAppFlag(const hidl_string& name, const hidl_handle& fd) {
    printf("setappflag: name %s, fd %d\n", name.c_str(), firstElement(fd));

    // The entry a known name replaces is found first, and the handle it will release fetched
    // while the clone is made: in a large registry that handle is far from any cache.
    hidl_handle* entry = mAppFlags.find(name);
    if (entry != nullptr) __builtin_prefetch(entry->getNativeHandle());

    // Clone before changing the map, so that a failed clone loses nothing and adds nothing.
    native_handle_t* clone = nullptr;
    if (fd.getNativeHandle() != nullptr) {
        clone = native_handle_clone(fd.getNativeHandle());
        if (clone == nullptr) {
            fprintf(stderr,
                    "setappflag: name %s: cannot clone the handle (%s), kept what was stored\n",
                    name.c_str(), strerror(errno));
            return Void();
        }
    }
    if (entry == nullptr) entry = &mAppFlags.findOrInsert(name);
    entry->setTo(clone, true /* shouldOwn */);
    return Void();
}

Return<void> Zorva::GetAppFlag(const hidl_string& name, GetAppFlag_cb _hidl_cb) {
    hidl_handle handle;
    printf("getappflag: name %s\n", name.c_str());

    int32_t result = 0;
    const hidl_handle* entry = mAppFlags.find(name);
    if (entry != nullptr) {
        result = 1;
        const native_handle_t* stored = entry->getNativeHandle();
        if (stored != nullptr) {
            native_handle_t* clone = native_handle_clone(stored);
            if (clone != nullptr) {
                handle.setTo(clone, true /* shouldOwn */);
            } else {
                fprintf(stderr,
                        "getappflag: name %s: cannot clone the handle (%s), lent the stored one\n",
                        name.c_str(), strerror(errno));
                handle = stored;
            }
        }
        printf("getappflag: name %s, fd %d\n", name.c_str(), firstElement(handle));
    }

    _hidl_cb(result, handle);
    return Void();
}

}  // namespace android::hardware::zorva::V1_0::implementation
