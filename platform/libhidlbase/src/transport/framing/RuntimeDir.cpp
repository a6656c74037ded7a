// SPDX-License-Identifier: Apache-2.0
#include "RuntimeDir.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace android::hardware::details {

namespace {

// A client that retries (a getService that waits) asks on every try: each refusal is said once
// per thread, and again only after the directory was accepted in between.
thread_local std::string tSaid;

status_t refuse(const std::string& dir, const char* why) {
    std::string line = "hwbinder: refusing runtime directory " + dir + ": " + why + "\n";
    if (line != tSaid) fputs(line.c_str(), stderr);
    tSaid = std::move(line);
    return PERMISSION_DENIED;
}

}  // namespace

status_t checkRuntimeDir(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) == 0) {
        chmod(dir.c_str(), 0700);  // whatever the umask took away
    } else if (errno != EEXIST) {
        return refuse(dir, strerror(errno));
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) return refuse(dir, strerror(errno));
    if (!S_ISDIR(st.st_mode)) return refuse(dir, "not a directory (or a symbolic link)");
    if (st.st_uid != geteuid()) return refuse(dir, "owned by another user");
    if ((st.st_mode & 07777) != 0700) return refuse(dir, "mode is not 0700");
    tSaid.clear();
    return OK;
}

status_t endpointAddress(const std::string& dir, const std::string& name, sockaddr_un* address,
                         std::string* path) {
    const std::string full = dir + "/" + name;
    if (full.size() >= sizeof(address->sun_path)) return BAD_VALUE;
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    memcpy(address->sun_path, full.c_str(), full.size() + 1);
    if (path != nullptr) *path = full;
    return OK;
}

}  // namespace android::hardware::details
