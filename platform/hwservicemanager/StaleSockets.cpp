#include "StaleSockets.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "transport/EndpointName.h"

namespace android::hidl::manager::implementation {

using ::android::hardware::details::endpointPid;
using ::android::hardware::details::validEndpointName;

size_t removeStaleSockets(const std::string& dir) {
    DIR* entries = opendir(dir.c_str());
    if (entries == nullptr) return 0;
    size_t removed = 0;
    while (dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        const pid_t pid = validEndpointName(name) ? endpointPid(name) : -1;
        if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat info;
        // Only sockets: whatever else lies there is not ours to remove.
        if (fstatat(dirfd(entries), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(info.st_mode)) {
            continue;
        }
        removed += unlinkat(dirfd(entries), name.c_str(), 0) == 0;
    }
    closedir(entries);
    return removed;
}

}  // namespace android::hidl::manager::implementation
