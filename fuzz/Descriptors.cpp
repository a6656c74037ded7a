// SPDX-License-Identifier: Apache-2.0
#include "Descriptors.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace zorva_fuzz {

// Records which file stands behind each open descriptor and compares such records over time. take
// builds a record from /proc/self/fd, settleFds takes new ones until one equals the expected
// record or time runs out, and FdBalance does this at the end of a scope, printing the differences
// before it aborts.
FdSnapshot FdSnapshot::take() {
    FdSnapshot snapshot;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) abort();
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = atoi(entry->d_name);
        struct stat info;
        // The listing itself holds a descriptor open, which must not enter the snapshot.
        if (fd == dirfd(dir) || fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) continue;
        snapshot.mFiles[fd] = {info.st_dev, info.st_ino};
    }
    closedir(dir);
    return snapshot;
}

// Extra descriptors do not matter here: with 3 before and 3 and 4 now, this is true while == is
// false.
bool FdSnapshot::keeps(const FdSnapshot& before) const {
    for (const auto& [fd, file] : before.mFiles) {
        auto now = mFiles.find(fd);
        if (now == mFiles.end() || now->second != file) return false;
    }
    return true;
}

void FdSnapshot::explain(const FdSnapshot& before) const {
    auto name = [](int fd) {
        // Each call overwrites this buffer, so a result must be used before the next call.
        static char target[256];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        // readlink adds no terminator; a failed call gives an empty string.
        target[n < 0 ? 0 : n] = '\0';
        return target;
    };
    for (const auto& [fd, file] : before.mFiles) {
        auto now = mFiles.find(fd);
        if (now == mFiles.end()) {
            fprintf(stderr, "  descriptor %d was closed\n", fd);
        } else if (now->second != file) {
            fprintf(stderr, "  descriptor %d is another file now: %s\n", fd, name(fd));
        }
    }
    for (const auto& [fd, file] : mFiles) {
        if (before.mFiles.count(fd) == 0)
            fprintf(stderr, "  descriptor %d is open: %s\n", fd, name(fd));
    }
}

bool settleFds(const FdSnapshot& expected, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (FdSnapshot::take() != expected) {
        // The time is checked after a comparison, so even 0 ms gets one look.
        if (std::chrono::steady_clock::now() >= until) return false;
        usleep(1000);
    }
    return true;
}

FdBalance::~FdBalance() {
    if (settleFds(mBefore, mSettleMs)) return;
    const FdSnapshot now = FdSnapshot::take();
    fprintf(stderr, "descriptors: %zu open, %zu before\n", now.size(), mBefore.size());
    now.explain(mBefore);
    abort();
}

}  // namespace zorva_fuzz
