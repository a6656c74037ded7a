// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder under /tmp, removed with everything in it when the object goes. A guard
// process removes it too when this process ends without that (an alarm, a crash, an abort, a
// kill), so that a failed test leaves nothing behind either.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when the folder could not be made.
    const std::filesystem::path& path() const { return mPath; }

private:
    void startGuard();

    std::filesystem::path mPath;
    pid_t mGuard = -1;
    int mGuardSocket = -1;  // our end of the guard's socket pair
};

}  // namespace testsupport
