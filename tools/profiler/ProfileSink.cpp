// SPDX-License-Identifier: Apache-2.0
#include "ProfileSink.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace zorva_profiler {

namespace {

// When the file cannot be opened the lines still go somewhere, with one line saying why.
int openSink() {
    const char* path = getenv("ZORVA_PROFILE_FILE");
    if (path == nullptr || path[0] == '\0') return STDERR_FILENO;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    const std::string warning = std::string("zorva-profile: cannot open ") + path + ": " +
                                strerror(errno) + "; writing to standard error\n";
    ssize_t ignored = ::write(STDERR_FILENO, warning.data(), warning.size());
    (void)ignored;
    return STDERR_FILENO;
}

}  // namespace

void ProfileSink::write(const std::string& line) {
    static const int fd = openSink();
    const int saved = errno;
    ssize_t written;
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    errno = saved;
}

}  // namespace zorva_profiler
