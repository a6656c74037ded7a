// SPDX-License-Identifier: Apache-2.0
#define LOG_TAG "android.hardware.zorva@1.0::Zorva"

#include <android/hardware/zorva/1.0/implementation/Zorva.h>

#include <android/hardware/zorva/1.0/implementation/Footprint.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <utility>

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

// What an entry costs beyond its handle.
size_t entryBytes(const hidl_string& name) {
    return name.size() + 1 + NameBTree::kBytesPerEntry;
}

struct CloseAndDelete {
    void operator()(native_handle_t* native) const {
        native_handle_close(native);
        native_handle_delete(native);
    }
};
using OwnedHandle = std::unique_ptr<native_handle_t, CloseAndDelete>;

// The clone a GetAppFlag hands out, for that call only. A clone of at most kStackElements
// elements (descriptors and integers) lies in the call's own frame, which spares every call an
// allocation and its release; a larger one is made on the heap. The call's frame, not the
// registry, so that a call made from inside the callback (in the same process) cannot overwrite
// it. Its descriptors are closed when it goes.
class CallClone {
public:
    static constexpr int kStackElements = 32;

    CallClone() = default;
    ~CallClone() {
        if (mInFrame != nullptr) native_handle_close(mInFrame);
    }
    CallClone(const CallClone&) = delete;
    CallClone& operator=(const CallClone&) = delete;

    // Clones stored into handle, which it keeps working until this goes. False when a descriptor
    // could not be duplicated (errno says why): then nothing is left open and handle is empty.
    bool make(const native_handle_t* stored, hidl_handle* handle);

private:
    native_handle_t* mInFrame = nullptr;
    alignas(native_handle_t) char mStorage[sizeof(native_handle_t) + sizeof(int) * kStackElements];
};

bool CallClone::make(const native_handle_t* stored, hidl_handle* handle) {
    const int numFds = stored->numFds;
    const int numInts = stored->numInts;
    if (numFds + numInts > kStackElements) {
        native_handle_t* clone = native_handle_clone(stored);
        if (clone == nullptr) return false;
        handle->setTo(clone, true /* shouldOwn */);
        return true;
    }
    // The stored handle's header, version and counts, is the clone's; its elements follow,
    // written through a pointer of their own (g++ bounds clone->data by its declared [0]).
    memcpy(mStorage, stored, sizeof(native_handle_t));
    native_handle_t* clone = reinterpret_cast<native_handle_t*>(mStorage);
    int* elements = reinterpret_cast<int*>(mStorage + sizeof(native_handle_t));
    for (int i = 0; i < numFds; ++i) {
        elements[i] = fcntl(stored->data[i], F_DUPFD_CLOEXEC, 0);
        if (elements[i] < 0) {
            const int saved = errno;
            clone->numFds = i;
            native_handle_close(clone);
            errno = saved;
            return false;
        }
    }
    // Most handles carry descriptors only: no call to copy nothing.
    if (numInts > 0) memcpy(elements + numFds, stored->data + numFds, sizeof(int) * numInts);
    mInFrame = clone;
    *handle = clone;
    return true;
}

// One tagged line on stderr about name, which it shows cut short and escaped.
template <typename... Args>
void report(const char* format, const hidl_string& name, const Args&... args) {
    __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, format, NameExcerpt(name).c_str(), args...);
}

// Adds what add writes to lines; without the memory for it, the call goes on without its lines
// and says so with the line outOfMemory, a format for the name.
template <typename Add>
void gather(CallLines& lines, const char* outOfMemory, const hidl_string& name, Add add) {
    add(lines);
    if (!lines.failed()) return;
    lines.drop();
    report(outOfMemory, name);
}

constexpr char kSetLineLost[] = "setappflag: name %s: out of memory for the log line";
constexpr char kGetLineLost[] = "getappflag: name %s: out of memory for the log line";

}  // namespace

Zorva::Zorva() : Zorva(Limits()) {}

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
    const native_handle_t* replaced = entry != nullptr ? entry->getNativeHandle() : nullptr;
    if (replaced != nullptr) __builtin_prefetch(replaced);
    const native_handle_t* offered = fd.getNativeHandle();
    const size_t replacedFds = descriptorsOf(replaced);
    const size_t offeredFds = descriptorsOf(offered);

    // Every refusal comes before the map changes, so that it loses nothing and adds nothing.
    // A replaced handle with descriptors stays counted until its closer thread has closed it;
    // one without is freed here.
    const size_t added = footprintOf(offered) + (entry == nullptr ? entryBytes(name) : 0);
    const size_t freed = replacedFds == 0 ? footprintOf(replaced) : 0;
    if (!memoryFits(added, freed)) {
        report("setappflag: name %s: the entries would take more than %zu bytes, kept what was "
               "stored",
               name, mLimits.memoryBytes);
        return Void();
    }
    if (offeredFds > replacedFds && !descriptorsFit(offeredFds - replacedFds)) {
        report("setappflag: name %s: %zu more descriptors would leave fewer than the reserve "
               "free, kept what was stored",
               name, offeredFds - replacedFds);
        return Void();
    }
    if (replacedFds > 0 && !closerHasRoom(name)) return Void();
    OwnedHandle clone;
    if (offered != nullptr) {
        clone.reset(native_handle_clone(offered));
        if (clone == nullptr) {
            report("setappflag: name %s: cannot clone the handle (%s), kept what was stored", name,
                   strerror(errno));
            return Void();
        }
    }
    if (entry == nullptr) {
        entry = mAppFlags.findOrInsert(name);
        if (entry == nullptr) {
            report("setappflag: name %s: out of memory for the entry, kept what was stored", name);
            release(clone.release());
            return Void();
        }
        mStoredBytes += entryBytes(name);
    }
    mStoredBytes = mStoredBytes - footprintOf(replaced) + footprintOf(clone.get());
    mHeldDescriptors = mHeldDescriptors - replacedFds + offeredFds;
    hidl_handle old(std::move(*entry));
    entry->setTo(clone.release(), true /* shouldOwn */);
    // Its last close may wait on a peer: another thread does it. Without descriptors, old is
    // freed as it goes.
    if (replacedFds > 0) mCloser.take(old);
    return Void();
}

Return<void> Zorva::GetAppFlag(const hidl_string& name, GetAppFlag_cb _hidl_cb) {
    // Declared before the handle it lends: it closes the clone once the handle let go of it.
    CallClone clone;
    hidl_handle handle;
    // Both lines begin "getappflag: name " and the name: the second repeats that start of the
    // first rather than escape the name again.
    const size_t start = mLines.size();
    size_t named = start;
    gather(mLines, kGetLineLost, name, [&](CallLines& lines) {
        named = lines.text("getappflag: name ").name(name).size();
        lines.text("\n");
    });
    const bool firstKept = mLines.size() == named + 1;

    int32_t result = 0;
    const hidl_handle* entry = mAppFlags.find(name);
    if (entry != nullptr) {
        result = 1;
        const native_handle_t* stored = entry->getNativeHandle();
        if (stored != nullptr && !clone.make(stored, &handle)) {
            report("getappflag: name %s: cannot clone the handle (%s), lent the stored one", name,
                   strerror(errno));
            handle = stored;
        }
        gather(mLines, kGetLineLost, name, [&](CallLines& lines) {
            if (firstKept) {
                lines.repeat(start, named);
            } else {
                lines.text("getappflag: name ").name(name);
            }
            lines.text(", fd ").number(firstElement(handle)).text("\n");
        });
    }
    // The callback sends the reply: both lines are out before it.
    mLines.writeOut();

    _hidl_cb(result, handle);
    // The clone shares each open file with the entry, which keeps it open: closing it here is
    // never a file's last close, the one that lingers.
    return Void();
}

bool Zorva::memoryFits(size_t added, size_t freed) const {
    const size_t used = mStoredBytes - freed + mCloser.pendingBytes();
    return used <= mLimits.memoryBytes && added <= mLimits.memoryBytes - used;
}

bool Zorva::descriptorsFit(size_t more) const {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;  // cannot fail for this resource
    const size_t max = limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : limit.rlim_cur;
    const size_t room = max - std::min(mLimits.descriptorReserve, max / 2);
    // Those the closer threads have not closed yet are still open.
    const size_t held = mHeldDescriptors + mCloser.pendingDescriptors();
    return held <= room && more <= room - held;
}

bool Zorva::closerHasRoom(const hidl_string& name) {
    switch (mCloser.reserve()) {
        case HandleCloser::Room::kYes:
            return true;
        case HandleCloser::Room::kNoMemory:
            report("setappflag: name %s: out of memory for the closing queue, kept what was "
                   "stored",
                   name);
            return false;
        case HandleCloser::Room::kNoThread:
            report("setappflag: name %s: cannot start a thread to close descriptors, kept what "
                   "was stored",
                   name);
            return false;
        case HandleCloser::Room::kFull:
            report("setappflag: name %s: %zu handles wait to be closed, kept what was stored", name,
                   HandleCloser::kMaxWaiting);
            return false;
    }
    return false;
}

// The clone of a store that failed. Off this thread where the closer has room; else here, which
// does not linger either: the clone shares each open file with the caller's descriptors, open for
// the whole call, so its close is never a file's last.
void Zorva::release(native_handle_t* clone) {
    hidl_handle handle;
    handle.setTo(clone, true /* shouldOwn */);
    if (descriptorsOf(clone) > 0 && mCloser.reserve() == HandleCloser::Room::kYes) {
        mCloser.take(handle);
    }
}

}  // namespace android::hardware::zorva::V1_0::implementation
