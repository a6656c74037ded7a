// SPDX-License-Identifier: Apache-2.0
#include <hwbinder/ProcessLiveness.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace android::hardware {

bool processGone(pid_t pid) {
    if (kill(pid, 0) != 0) return errno == ESRCH;
    char path[32];
    snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
    char text[512];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // The state follows the command name, which is in parentheses and may hold anything.
    const char* end = strrchr(text, ')');
    return end != nullptr && end[1] == ' ' && (end[2] == 'Z' || end[2] == 'X');
}

}  // namespace android::hardware
