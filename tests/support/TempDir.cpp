// SPDX-License-Identifier: Apache-2.0
#include "TempDir.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "Spawn.h"

namespace testsupport {

namespace {

// How long the guard may take to let go of our descriptors; it only makes a few system calls.
constexpr int kGuardReadyMs = 10000;

// Only async-signal-safe calls: the owner may have had threads when it forked. The guard tells
// the owner it is ready once it holds none of the owner's descriptors, then waits for one byte
// (the owner removed the folder) or end of file (the owner is gone, however it ended), and in
// the second case removes the folder.
[[noreturn]] void guard(int owner, char* const remove[]) {
    // Ctrl-C or a hang-up reaches the whole process group: the guard must outlive its owner.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        sigaction(signal, &ignore, nullptr);
    }
    // A pipe end kept by the guard would hide an end of file from a test, and the test runner
    // would wait for its output pipe.
    if (dup2(owner, STDIN_FILENO) < 0) _exit(1);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) _exit(1);
    if (close_range(3, ~0U, 0) != 0) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        for (rlim_t fd = 3; fd < limit.rlim_cur; ++fd) close(static_cast<int>(fd));
    }
    const char ready = 'r';
    if (chdir("/") != 0 || write(STDIN_FILENO, &ready, 1) != 1) _exit(1);
    char byte;
    ssize_t n;
    while ((n = read(STDIN_FILENO, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (n == 1) _exit(0);
    execv(remove[0], remove);
    _exit(127);
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    mPath = pattern;
    startGuard();
}

TempDir::~TempDir() {
    if (mPath.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(mPath, error);
    if (mGuard <= 0) return;
    // Stood down only once the folder is gone; else the guard tries once more.
    if (!error) {
        const char done = 'd';
        // No SIGPIPE should the guard be gone already.
        while (send(mGuardSocket, &done, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
    }
    close(mGuardSocket);
    waitExitStatus(mGuard);
}

void TempDir::startGuard() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    // Built before fork, like every exec of a test; rm is the host's own program, so it needs no
    // emulator in a cross build.
    std::vector<std::string> words{"/bin/rm", "-rf", "--", mPath.string()};
    std::vector<char*> argv = execArgv(words);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        guard(ends[1], argv.data());
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return;
    }
    // Returns only once the guard holds nothing of ours. A guard that failed is reaped; the
    // folder then goes only with this object.
    pollfd ready{ends[0], POLLIN, 0};
    char byte = 0;
    if (poll(&ready, 1, kGuardReadyMs) != 1 || read(ends[0], &byte, 1) != 1 || byte != 'r') {
        close(ends[0]);
        kill(pid, SIGKILL);
        waitExitStatus(pid);
        return;
    }
    mGuard = pid;
    mGuardSocket = ends[0];
}

}  // namespace testsupport
