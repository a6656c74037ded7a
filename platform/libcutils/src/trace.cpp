// SPDX-License-Identifier: Apache-2.0
#include <cutils/trace.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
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

// The trace file opens on the first event, so a process that never traces never touches it.
int openTraceFile() {
    const char* path = getenv("ATRACE_FILE");
    if (path == nullptr || path[0] == '\0') return -1;
    return open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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

bool writeAllAt(int fd, const std::string& text, off_t offset) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = pwrite(fd, text.data() + done, text.size() - done, offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file is a complete JSON array after every event, whichever process wrote last and however
// the others ended, so JSON tools read it while the processes run and after they are killed. It
// always ends in "\n]\n"; under the lock, which keeps the processes sharing the file from writing
// at one offset, an event replaces that ending with ",\n{event}\n]\n". A file that does not end
// so is not a trace of this kind, and is left as it is.
constexpr char kEnding[] = "\n]\n";
constexpr size_t kEndingSize = sizeof(kEnding) - 1;

// flock excludes other processes only: threads of this one share the open file, so they take turns
// on a mutex first.
std::mutex gAppendLock;

void appendEvent(int fd, const std::string& event) {
    std::lock_guard<std::mutex> threads(gAppendLock);
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return;
    }
    struct stat st;
    if (fstat(fd, &st) == 0) {
        if (st.st_size == 0) {
            writeAllAt(fd, "[\n" + event + kEnding, 0);
        } else if (st.st_size >= static_cast<off_t>(kEndingSize)) {
            char tail[kEndingSize];
            const off_t at = st.st_size - static_cast<off_t>(kEndingSize);
            if (pread(fd, tail, kEndingSize, at) == static_cast<ssize_t>(kEndingSize) &&
                memcmp(tail, kEnding, kEndingSize) == 0) {
                writeAllAt(fd, ",\n" + event + kEnding, at);
            }
        }
    }
    flock(fd, LOCK_UN);
}

void writeEvent(int fd, const std::string& name, char phase) {
    std::string event = "{\"name\":\"";
    appendJsonEscaped(event, name);
    event += "\",\"ph\":\"";
    event += phase;
    event += "\",\"pid\":" + std::to_string(getpid()) + ",\"tid\":" + std::to_string(gettid()) +
             ",\"ts\":" + std::to_string(nowMicros()) + "}";
    appendEvent(fd, event);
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
