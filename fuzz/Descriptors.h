// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <map>
#include <utility>

// What descriptors a process has open, to check that a victim gave back what it was given and
// closed nothing that was not its own.
namespace zorva_fuzz {

// The descriptors open, each with the file it is (device and inode). Directories are left out:
// reading them is how descriptors are counted (here, and by the manager's sweeper).
class FdSnapshot {
public:
    static FdSnapshot take();
    size_t size() const { return mFiles.size(); }
    bool operator==(const FdSnapshot& other) const { return mFiles == other.mFiles; }
    bool operator!=(const FdSnapshot& other) const { return !(*this == other); }
    // Whether every descriptor of before is still open here, and still the same file.
    bool keeps(const FdSnapshot& before) const;
    // Says on stderr what of before is closed or another file now, and what is open beyond it.
    void explain(const FdSnapshot& before) const;

private:
    std::map<int, std::pair<dev_t, ino_t>> mFiles;
};

// Waits up to ms for the descriptors open to be exactly expected; false when they are not.
bool settleFds(const FdSnapshot& expected, int ms);

// Aborts at the end of its scope unless the same descriptors are open as at its start, each the
// same file: none more, none closed, none replaced (or, with settleMs, unless they are within
// that long: threads of the victim's own may be closing some).
class FdBalance {
public:
    explicit FdBalance(int settleMs = 0) : FdBalance(FdSnapshot::take(), settleMs) {}
    // Against what was open before, when the victim was known to be at rest.
    FdBalance(FdSnapshot before, int settleMs) : mBefore(std::move(before)), mSettleMs(settleMs) {}
    ~FdBalance();

private:
    FdSnapshot mBefore;
    int mSettleMs;
};

}  // namespace zorva_fuzz
