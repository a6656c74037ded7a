#include <cutils/trace.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "json_escape.h"

namespace {

uint64_t readTags() {
    const char* text = getenv("ATRACE_TAGS");
    if (text == nullptr) return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long long mask = strtoull(text, &end, 0);
    // Junk or an overflow reads as "off" rather than as some accidental mask.
    if (end == text || *end != '\0' || errno != 0) return 0;
    return mask;
}

__attribute__((constructor)) void loadTags() {
    atrace_update_tags();
}

// The trace file opens on the first event, so a process that never traces never touches it. The
// first opener of an empty file writes the "[" that opens the JSON array; the lock keeps two
// processes from both doing so. Viewers accept the array unterminated.
int openTraceFile() {
    const char* path = getenv("ATRACE_FILE");
    if (path == nullptr || path[0] == '\0') return -1;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX) == 0) {
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size == 0) {
            ssize_t ignored = write(fd, "[\n", 2);
            (void)ignored;
        }
        flock(fd, LOCK_UN);
    }
    return fd;
}

int traceFd() {
    static const int fd = openTraceFile();
    return fd;
}

int64_t nowMicros() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// One write per event: O_APPEND keeps lines of several processes whole.
void writeEvent(int fd, const std::string& name, char phase) {
    std::string line = "{\"name\":\"";
    appendJsonEscaped(line, name);
    line += "\",\"ph\":\"";
    line += phase;
    line += "\",\"pid\":" + std::to_string(getpid()) + ",\"tid\":" + std::to_string(gettid()) +
            ",\"ts\":" + std::to_string(nowMicros()) + "},\n";
    ssize_t written;
    do {
        written = write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
}

// The sections this thread has open, innermost last: an end closes the innermost one and names it.
thread_local std::vector<std::string> tOpenSections;

}  // namespace

extern "C" {

uint64_t atrace_enabled_tags = 0;

void atrace_update_tags(void) {
    __atomic_store_n(&atrace_enabled_tags, readTags(), __ATOMIC_RELAXED);
}

void atrace_begin_body(const char* name) {
    const int fd = traceFd();
    if (fd < 0) return;
    const int saved = errno;
    tOpenSections.emplace_back(name != nullptr ? name : "");
    writeEvent(fd, tOpenSections.back(), 'B');
    errno = saved;
}

void atrace_end_body(void) {
    // With no section open on this thread (no trace file, or an unmatched end) nothing is written.
    if (tOpenSections.empty()) return;
    const int saved = errno;
    writeEvent(traceFd(), tOpenSections.back(), 'E');
    tOpenSections.pop_back();
    errno = saved;
}

}  // extern "C"
