// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// For the helper programs that act as another user. They start as root and change user
// themselves, once they run: another user could not execute them from a build tree under a
// private folder (a clone in root's 0700 home), and must not need to.
namespace testsupport {

// Debian's nobody and nogroup.
constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;

// Makes this process nobody through and through: real, effective and saved ids, and no
// supplementary group of root's left. With keepCapabilities the permitted capabilities survive
// for overrideFileModes(). False when it is not allowed (not root, or no such change here).
inline bool becomeNobody(bool keepCapabilities = false) {
    if (keepCapabilities && prctl(PR_SET_KEEPCAPS, 1) != 0) return false;
    return setgroups(0, nullptr) == 0 && setresgid(kNobodyGid, kNobodyGid, kNobodyGid) == 0 &&
           setresuid(kNobodyUid, kNobodyUid, kNobodyUid) == 0 && getuid() == kNobodyUid &&
           geteuid() == kNobodyUid;
}

// After becomeNobody(true): passes every file's permissions (but nothing else), so that only the
// servers' own check of the peer's credentials stands in the way.
inline bool overrideFileModes() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    caps[0].effective = caps[0].permitted = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    return syscall(SYS_capset, &header, caps) == 0;
}

}  // namespace testsupport
