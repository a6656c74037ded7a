// SPDX-License-Identifier: Apache-2.0
#include "Spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

// Where this build tree lies now: the folder above this program that holds CMakeCache.txt.
std::string currentBuildRoot() {
    std::error_code error;
    for (std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", error);
         !error && dir.has_relative_path(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "CMakeCache.txt", error)) return dir.string();
    }
    return ZORVA_BUILD_ROOT;
}

// A path into the tree this was built in, as it is in the tree where this runs: a copy of the
// tree (in a private folder, for one) starts its own programs, not those it was copied from.
std::string inCurrentTree(std::string word) {
    static const std::string built = ZORVA_BUILD_ROOT;
    static const std::string now = currentBuildRoot();
    if (now == built || word.compare(0, built.size(), built) != 0) return word;
    if (word.size() > built.size() && word[built.size()] != '/') return word;
    return now + word.substr(built.size());
}

}  // namespace

std::vector<std::string> programCommand(std::vector<std::string> argv) {
    const char* wrapper = getenv("ZORVA_EXEC_WRAPPER");
#ifdef ZORVA_EXEC_WRAPPER
    if (wrapper == nullptr) wrapper = ZORVA_EXEC_WRAPPER;
#endif
    std::vector<std::string> command;
    std::istringstream words(wrapper != nullptr ? wrapper : "");
    for (std::string word; words >> word;) command.push_back(word);
    for (std::string& word : argv) command.push_back(inCurrentTree(std::move(word)));
    return command;
}

bool underEmulator() {
    return !programCommand({}).empty();
}

std::vector<char*> execArgv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

pid_t spawnProgram(const std::string& path, const std::vector<std::string>& args,
                   const SpawnOptions& options) {
    std::vector<std::string> words = options.before;
    words.push_back(path);
    words.insert(words.end(), args.begin(), args.end());
    if (!options.native) words = programCommand(std::move(words));
    // Built before fork: the child of a threaded test may only make async-signal-safe calls.
    std::vector<char*> argv = execArgv(words);
    std::vector<std::string> environment;
    if (options.environment != nullptr) environment = *options.environment;
    std::vector<char*> envp = execArgv(environment);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have ended before the line above: then nobody is there to kill us.
        if (getppid() != parent) _exit(127);
        const int standard[] = {options.in, options.out, options.err};
        for (int fd = 0; fd < 3; ++fd) {
            if (standard[fd] >= 0 && dup2(standard[fd], fd) < 0) _exit(127);
        }
        if (options.onlyInherit) {
            close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            for (int fd : options.inherit) fcntl(fd, F_SETFD, 0);
        }
        // No PATH search: execvp would hand a foreign binary to /bin/sh as a script.
        if (options.environment != nullptr) {
            execve(argv[0], argv.data(), envp.data());
        } else {
            execv(argv[0], argv.data());
        }
        _exit(127);
    }
    return pid < 0 ? -errno : pid;
}

int waitExitStatus(pid_t pid) {
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int waitExitStatus(pid_t pid, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    siginfo_t info{};
    while (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != pid) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return waitExitStatus(pid);
}

}  // namespace testsupport
