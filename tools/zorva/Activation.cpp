// SPDX-License-Identifier: Apache-2.0
#include "Activation.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Cli.h"

extern char** environ;

namespace zorva_cli {

namespace {

constexpr int kFirstListenFd = 3;  // SD_LISTEN_FDS_START
constexpr char kPidVariable[] = "LISTEN_PID=";

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The search happens here, before fork: the child of a process with threads may only make
// async-signal-safe calls, and execvp is not one.
std::string resolve(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        if (!isExecutableFile(program)) fail("cannot run " + program + ": not an executable file");
        return program;
    }
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + program;
        if (isExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    fail(program + ": command not found");
}

bool isActivationVariable(const char* entry) {
    for (const char* name : {"LISTEN_PID=", "LISTEN_FDS=", "LISTEN_FDNAMES="}) {
        if (strncmp(entry, name, strlen(name)) == 0) return true;
    }
    return false;
}

// Writes the decimal digits of value at out, NUL-terminated; async-signal-safe.
void formatPid(pid_t value, char* out) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
}

}  // namespace

int runActivated(std::vector<int>* fds, const std::vector<std::string>& command) {
    const std::string path = resolve(command[0]);
    const int count = static_cast<int>(fds->size());

    // Copies above every target number, so that placing one never overwrites another.
    std::vector<int> high;
    for (int fd : *fds) {
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, kFirstListenFd + count);
        if (copy < 0) {
            const int error = errno;
            for (int done : high) close(done);
            fail(std::string("cannot prepare the descriptors: ") + strerror(error));
        }
        high.push_back(copy);
    }

    // Inherited activation variables describe someone else's descriptors: replaced, not kept.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!isActivationVariable(*entry)) env.push_back(*entry);
    }
    env.push_back("LISTEN_FDS=" + std::to_string(count));
    // The child writes its own pid here: the pid of the program, which only it knows for sure.
    env.push_back(std::string(kPidVariable) + std::string(24, '\0'));
    char* pidDigits = env.back().data() + strlen(kPidVariable);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string execFailed = "zorva get: cannot execute " + path + "\n";

    const pid_t child = fork();
    if (child == 0) {
        formatPid(getpid(), pidDigits);
        for (int i = 0; i < count; ++i) {
            // dup2 leaves the new number open across exec; the high copies close at exec.
            if (dup2(high[i], kFirstListenFd + i) < 0) _exit(127);
        }
        execve(path.c_str(), argv.data(), envp.data());
        ssize_t ignored = write(STDERR_FILENO, execFailed.data(), execFailed.size());
        (void)ignored;
        _exit(127);
    }
    const int forkErrno = errno;
    for (int fd : high) close(fd);
    for (int fd : *fds) close(fd);
    fds->clear();
    if (child < 0) fail(std::string("cannot start ") + path + ": " + strerror(forkErrno));

    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) fail(std::string("lost ") + path + ": " + strerror(errno));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace zorva_cli
