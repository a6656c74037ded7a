// SPDX-License-Identifier: Apache-2.0
#define LOG_TAG "android.hardware.zorva@1.0::Zorva"

#include <android/hardware/zorva/1.0/implementation/Zorva.h>

#include <errno.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <new>

#include <log/log.h>

namespace android::hardware::zorva::V1_0::implementation {

namespace {

// What the log lines show as "fd": the first element of the handle's data, or -1 when there is
// none (no native handle, or one with neither descriptors nor integers).
int firstElement(const hidl_handle& handle) {
    const native_handle_t* native = handle.getNativeHandle();
    if (native == nullptr || native->numFds + native->numInts == 0) return -1;
    return native->data[0];
}

size_t descriptorsOf(const native_handle_t* native) {
    return native == nullptr ? 0 : static_cast<size_t>(native->numFds);
}

struct CloseAndDelete {
    void operator()(native_handle_t* native) const {
        native_handle_close(native);
        native_handle_delete(native);
    }
};
using OwnedHandle = std::unique_ptr<native_handle_t, CloseAndDelete>;

// One tagged line on stderr about name. Without the memory to make it, the line is lost rather
// than thrown out of the call.
template <typename... Args>
void report(const char* format, const hidl_string& name, const Args&... args) noexcept {
    try {
        __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, format, escapedName(name).c_str(), args...);
    } catch (...) {
    }
}

// Adds what add writes to lines; without the memory for it, the call goes on without its lines
// and says so with the line outOfMemory, a format for the name.
template <typename Add>
void gather(CallLines& lines, const char* outOfMemory, const hidl_string& name, Add add) noexcept {
    try {
        add(lines);
    } catch (const std::bad_alloc&) {
        lines.drop();
        report(outOfMemory, name);
    }
}

constexpr char kSetLineLost[] = "setappflag: name %s: out of memory for the log line";
constexpr char kGetLineLost[] = "getappflag: name %s: out of memory for the log line";

}  // namespace

Zorva::Zorva() : Zorva(Limits::fromEnvironment()) {}

Zorva::Zorva(const Limits& limits) : mLimits(limits) {}

Zorva::~Zorva() = default;

Return<void> Zorva::SetAppFlag(const hidl_string& name, const hidl_handle& fd) {
    gather(mLines, kSetLineLost, name, [&](CallLines& lines) {
        lines.text("setappflag: name ").name(name).text(", fd ").number(firstElement(fd));
        lines.text("\n");
    });
    mLines.writeOut();

    // The entry a known name replaces is found first, and the handle it will release fetched
    // while the clone is made: in a large registry that handle is far from any cache.
    hidl_handle* entry = mAppFlags.find(name);
    if (entry != nullptr) __builtin_prefetch(entry->getNativeHandle());

    // Every refusal comes before the map changes, so that it loses nothing and adds nothing.
    if (entry == nullptr && !nameFits(name)) {
        report("setappflag: name %s: the names would take more than %zu bytes, kept what was "
               "stored",
               name, mLimits.nameBytes);
        return Void();
    }
    const size_t replaced = entry != nullptr ? descriptorsOf(entry->getNativeHandle()) : 0;
    const size_t offered = descriptorsOf(fd.getNativeHandle());
    if (offered > replaced && !descriptorsFit(offered - replaced)) {
        report("setappflag: name %s: %zu more descriptors would leave fewer than the reserve "
               "free, kept what was stored",
               name, offered - replaced);
        return Void();
    }
    OwnedHandle clone;
    if (fd.getNativeHandle() != nullptr) {
        clone.reset(native_handle_clone(fd.getNativeHandle()));
        if (clone == nullptr) {
            report("setappflag: name %s: cannot clone the handle (%s), kept what was stored", name,
                   strerror(errno));
            return Void();
        }
    }
    if (entry == nullptr) {
        try {
            entry = &mAppFlags.findOrInsert(name);
        } catch (const std::bad_alloc&) {
            report("setappflag: name %s: out of memory for the entry, kept what was stored", name);
            return Void();
        }
        mNameBytes += name.size() + 1;
    }
    mHeldDescriptors = mHeldDescriptors - replaced + offered;
    entry->setTo(clone.release(), true /* shouldOwn */);
    return Void();
}

Return<void> Zorva::GetAppFlag(const hidl_string& name, GetAppFlag_cb _hidl_cb) {
    hidl_handle handle;
    gather(mLines, kGetLineLost, name,
           [&](CallLines& lines) { lines.text("getappflag: name ").name(name).text("\n"); });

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
                report("getappflag: name %s: cannot clone the handle (%s), lent the stored one",
                       name, strerror(errno));
                handle = stored;
            }
        }
        gather(mLines, kGetLineLost, name, [&](CallLines& lines) {
            lines.text("getappflag: name ").name(name).text(", fd ").number(firstElement(handle));
            lines.text("\n");
        });
    }
    // The callback sends the reply: both lines are out before it.
    mLines.writeOut();

    _hidl_cb(result, handle);
    return Void();
}

bool Zorva::nameFits(const hidl_string& name) const {
    return mNameBytes <= mLimits.nameBytes && name.size() < mLimits.nameBytes - mNameBytes;
}

bool Zorva::descriptorsFit(size_t more) const {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;  // cannot fail for this resource
    const size_t max = limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : limit.rlim_cur;
    const size_t room = max - std::min(mLimits.descriptorReserve, max / 2);
    return mHeldDescriptors <= room && more <= room - mHeldDescriptors;
}

}  // namespace android::hardware::zorva::V1_0::implementation
