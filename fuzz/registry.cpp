// SPDX-License-Identifier: Apache-2.0
// The registry driven by a sequence of stores and fetches from one input (thousands of names
// when the input asks, names that share long prefixes, embedded NULs, replaces), under bounds
// small enough to refuse. A plain map says what each fetch must answer (the same open files by
// inode, the same integers), and what the registry writes is read back: every line of standard
// output is exactly the line or lines of the one call that wrote it, with the name read back
// from its escapes and no control byte raw; a store refused says so on standard error (with no
// control byte raw either) and keeps what was stored, a store that was not refused says nothing
// there.
//
// Input: u8 bounds (bits 0-1: the entries may take 64 MiB, 4 KiB, 32 KiB or 256 KiB; bit 2: the
// descriptor limit is lowered to 128 above what is open, so that the registry's reserve refuses
// stores of descriptors; bit 3: to 8 above, so that clones fail), then operations: u8 op, then
// by op
//   0 store: name, handle       1 fetch: name
//   2 store many: u16 count, name (the prefix), handle: names prefix + "#" + i
//   3 fetch many: u16 count, name (the prefix), as 2 names them
// A name is u8: below 0xf0 a length (mod 48) and that many bytes, else u8 k and u8 change: the
// k-th name used so far, changed as change says (a byte added, the last byte changed, cut to
// half, a NUL put in). A handle is u8: bit 7 none at all, else bits 0-1 descriptors (of a pool
// of distinct open files, bits 4-6 pick the first) and bits 2-3 integers, one u8 each.
#include <android/hardware/zorva/1.0/implementation/Zorva.h>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Descriptors.h"
#include "FuzzInput.h"

using android::sp;
using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::zorva::V1_0::implementation::Limits;
using android::hardware::zorva::V1_0::implementation::Zorva;
using namespace zorva_fuzz;

namespace {

constexpr size_t kPool = 8;
constexpr size_t kMaxManyPerInput = 4096;
constexpr size_t kMemoryBounds[] = {Limits::kMemoryBytes, 4096, 32768, 262144};
constexpr char kRefusalTag[] = "E android.hardware.zorva@1.0::Zorva: ";

int gReport = -1;  // the fuzzer's own standard error

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
    dprintf(gReport, "registry: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    abort();
}

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId& other) const { return dev == other.dev && ino == other.ino; }
};

FileId idOf(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) fail("a handle holds a descriptor that is not open");
    return {info.st_dev, info.st_ino};
}

int gPool[kPool];

// What an entry must hold.
struct Expected {
    bool native = false;  // false: stored without a native handle
    std::vector<FileId> files;
    std::vector<int> ints;
};

// A descriptor's output gathered in a pipe large enough for any call's lines, while an input
// runs (the fuzzer's own reports go to gReport meanwhile).
class Capture {
public:
    explicit Capture(int target) : mTarget(target) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) abort();
        fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
        mRead = ends[0];
        mWrite = ends[1];
        mSaved = fcntl(target, F_DUPFD_CLOEXEC, 0);
    }
    void start() { dup2(mWrite, mTarget); }
    void stop() { dup2(mSaved, mTarget); }
    // What was written since it was last asked.
    std::string take() {
        std::string text;
        char buffer[65536];
        ssize_t n;
        while ((n = read(mRead, buffer, sizeof(buffer))) > 0) text.append(buffer, n);
        return text;
    }

private:
    int mTarget;
    int mRead;
    int mWrite;
    int mSaved;
};

Capture* gOut;
Capture* gErr;

// The name back from a line's escapes; false when it holds a raw control byte or a broken
// escape.
bool unescape(const std::string& shown, std::string* name) {
    name->clear();
    for (size_t i = 0; i < shown.size(); ++i) {
        const unsigned char c = shown[i];
        if (c < 0x20 || c == 0x7f) return false;
        if (c != '\\') {
            *name += static_cast<char>(c);
            continue;
        }
        if (i + 1 < shown.size() && shown[i + 1] == '\\') {
            *name += '\\';
            ++i;
            continue;
        }
        if (i + 3 >= shown.size() || shown[i + 1] != 'x') return false;
        unsigned value = 0;
        for (size_t k = i + 2; k < i + 4; ++k) {
            const char h = shown[k];
            if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f'))) return false;
            value = value * 16 + (h <= '9' ? h - '0' : h - 'a' + 10);
        }
        if (value >= 0x20 && value != 0x7f) return false;  // only control bytes are escaped
        *name += static_cast<char>(value);
        i += 3;
    }
    return true;
}

// Takes the next line off text; fails unless there is one and it reads as prefix, the name
// (escaped), then ", fd " and fd when withFd.
void expectLine(std::string& text, const char* prefix, const std::string& name, bool withFd,
                int fd) {
    size_t end = text.find('\n');
    if (end == std::string::npos) fail("a line is missing", text);
    std::string line = text.substr(0, end);
    text.erase(0, end + 1);
    const size_t prefixLength = strlen(prefix);
    if (line.compare(0, prefixLength, prefix) != 0) fail("a line of another call", line);
    std::string shown = line.substr(prefixLength);
    if (withFd) {
        // The number comes last: a name may hold ", fd " itself.
        const std::string tail = ", fd " + std::to_string(fd);
        if (shown.size() < tail.size() ||
            shown.compare(shown.size() - tail.size(), tail.size(), tail) != 0) {
            fail("a line without the right fd", line);
        }
        shown.resize(shown.size() - tail.size());
    }
    std::string read;
    if (!unescape(shown, &read)) fail("a line with a raw control byte or a broken escape", line);
    if (read != name) fail("a line names another name", line);
}

// The refusals (and anything else) a call wrote on standard error: no raw control byte, each
// line the registry's.
bool refusals(const std::string& text) {
    if (text.empty()) return false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) fail("a line on standard error without its end", text);
        std::string line = text.substr(start, end - start);
        if (line.compare(0, strlen(kRefusalTag), kRefusalTag) != 0) {
            fail("a line on standard error that is not the registry's", line);
        }
        for (unsigned char c : line) {
            if (c < 0x20 || c == 0x7f) fail("a raw control byte on standard error", line);
        }
        start = end + 1;
    }
    return true;
}

int firstElement(const native_handle_t* handle) {
    return handle == nullptr || handle->numFds + handle->numInts == 0 ? -1 : handle->data[0];
}

class Run {
public:
    explicit Run(const Limits& limits) : mRegistry(new Zorva(limits)) {}

    void store(const hidl_string& name, const native_handle_t* handle) {
        const std::string key = name.c_str();
        mRegistry->SetAppFlag(name, hidl_handle(handle));
        const std::string errors = gErr->take();
        std::string lines = gOut->take();
        expectLine(lines, "setappflag: name ", key, true, firstElement(handle));
        if (!lines.empty()) fail("a store wrote more than its line", lines);
        if (refusals(errors)) return;  // refused: what was stored stays
        Expected& entry = mEntries[key];
        entry = Expected{};
        if (handle == nullptr) return;
        entry.native = true;
        for (int i = 0; i < handle->numFds; ++i) entry.files.push_back(idOf(handle->data[i]));
        entry.ints.assign(handle->data + handle->numFds,
                          handle->data + handle->numFds + handle->numInts);
    }

    void fetch(const hidl_string& name) {
        const std::string key = name.c_str();
        auto known = mEntries.find(key);
        int calls = 0;
        int fd = -1;
        mRegistry->GetAppFlag(name, [&](int32_t found, const hidl_handle& handle) {
            ++calls;
            if (found != (known != mEntries.end())) fail("a fetch found what the map does not");
            check(known == mEntries.end() ? nullptr : &known->second, handle.getNativeHandle());
            fd = firstElement(handle.getNativeHandle());
        });
        const std::string errors = gErr->take();
        std::string lines = gOut->take();
        if (calls != 1) fail("a fetch called back other than once");
        refusals(errors);
        expectLine(lines, "getappflag: name ", key, false, 0);
        if (known != mEntries.end()) expectLine(lines, "getappflag: name ", key, true, fd);
        if (!lines.empty()) fail("a fetch wrote more than its lines", lines);
    }

    void fetchAll() {
        std::vector<std::string> keys;
        for (const auto& [key, entry] : mEntries) keys.push_back(key);
        for (const std::string& key : keys) fetch(hidl_string(key));
    }

private:
    static void check(const Expected* expected, const native_handle_t* got) {
        if (expected == nullptr || !expected->native) {
            if (got != nullptr) fail("a handle where none is stored");
            return;
        }
        if (got == nullptr) fail("no handle where one is stored");
        if (static_cast<size_t>(got->numFds) != expected->files.size() ||
            static_cast<size_t>(got->numInts) != expected->ints.size()) {
            fail("a handle of another shape");
        }
        for (int i = 0; i < got->numFds; ++i) {
            if (!(idOf(got->data[i]) == expected->files[i])) fail("a descriptor of another file");
        }
        if (!std::equal(expected->ints.begin(), expected->ints.end(), got->data + got->numFds)) {
            fail("other integers");
        }
    }

    sp<Zorva> mRegistry;
    std::map<std::string, Expected> mEntries;  // by the text up to the first NUL
};

hidl_string nameOf(FuzzInput& input, std::vector<std::string>& used) {
    const uint8_t head = input.take<uint8_t>();
    std::string name;
    if (head < 0xf0 || used.empty()) {
        std::vector<uint8_t> bytes = input.takeBytes(head % 48);
        name.assign(bytes.begin(), bytes.end());
    } else {
        name = used[input.take<uint8_t>() % used.size()];
        const uint8_t change = input.take<uint8_t>();
        switch (change % 4) {
            case 0:
                name += static_cast<char>(change);
                break;
            case 1:
                if (!name.empty()) name.back() = static_cast<char>(change);
                break;
            case 2:
                name.resize(name.size() / 2);
                break;
            default:
                name.insert(name.size() / 2, 1, '\0');
                break;
        }
    }
    if (used.size() < 256) used.push_back(name);
    return hidl_string(name.data(), name.size());
}

// The handle the input spells, in storage of the caller's; null for none at all.
native_handle_t* handleOf(FuzzInput& input, native_handle_t* storage) {
    const uint8_t spec = input.take<uint8_t>();
    if (spec & 0x80) return nullptr;
    const int fds = spec & 3;
    const int ints = (spec >> 2) & 3;
    native_handle_t* handle = native_handle_init(reinterpret_cast<char*>(storage), fds, ints);
    for (int i = 0; i < fds; ++i) handle->data[i] = gPool[((spec >> 4) + i) % kPool];
    for (int i = 0; i < ints; ++i) handle->data[fds + i] = input.take<uint8_t>();
    return handle;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gReport = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(gReport)));
    for (int& fd : gPool) {
        fd = memfd_create("zorva-fuzz-registry", MFD_CLOEXEC);
        if (fd < 0) abort();
    }
    gOut = new Capture(STDOUT_FILENO);
    gErr = new Capture(STDERR_FILENO);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FdBalance balance;  // checked once the registry is gone
    FuzzInput input(data, size);
    const uint8_t bounds = input.take<uint8_t>();
    Limits limits;
    limits.memoryBytes = kMemoryBounds[bounds & 3];
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    if (bounds & 12) {
        rlimit low = saved;
        const size_t open = FdSnapshot::take().size();
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, open + (bounds & 8 ? 8 : 128));
        setrlimit(RLIMIT_NOFILE, &low);
    }
    gOut->start();
    gErr->start();
    {
        Run run(limits);
        std::vector<std::string> used;
        size_t many = 0;
        alignas(native_handle_t) char storage[sizeof(native_handle_t) + 8 * sizeof(int)];
        while (input.remaining() > 0) {
            const uint8_t op = input.take<uint8_t>() % 4;
            if (op < 2) {
                hidl_string name = nameOf(input, used);
                if (op == 0) {
                    run.store(name, handleOf(input, reinterpret_cast<native_handle_t*>(storage)));
                } else {
                    run.fetch(name);
                }
                continue;
            }
            size_t count = input.take<uint16_t>() % 2049;
            count = std::min(count, kMaxManyPerInput - many);
            many += count;
            const std::string prefix = nameOf(input, used).c_str();
            native_handle_t* handle =
                    op == 2 ? handleOf(input, reinterpret_cast<native_handle_t*>(storage))
                            : nullptr;
            for (size_t i = 0; i < count; ++i) {
                hidl_string name(prefix + "#" + std::to_string(i));
                op == 2 ? run.store(name, handle) : run.fetch(name);
            }
        }
        run.fetchAll();
    }
    gOut->stop();
    gErr->stop();
    setrlimit(RLIMIT_NOFILE, &saved);
    return 0;
}
