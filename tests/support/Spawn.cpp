#include "Spawn.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace testsupport {

namespace {

// The emulator's command line as words; none for a native build.
std::vector<std::string> execWrapper() {
    const char* wrapper = getenv("ZORVA_EXEC_WRAPPER");
#ifdef ZORVA_EXEC_WRAPPER
    if (wrapper == nullptr) wrapper = ZORVA_EXEC_WRAPPER;
#endif
    std::vector<std::string> words;
    std::istringstream in(wrapper != nullptr ? wrapper : "");
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

pid_t spawnProgram(const std::string& path, const std::vector<std::string>& args) {
    std::vector<std::string> words = execWrapper();
    words.push_back(path);
    words.insert(words.end(), args.begin(), args.end());
    // Built before fork: the child of a threaded test may only make async-signal-safe calls.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // No PATH search: execvp would hand a foreign binary to /bin/sh as a script.
        execv(argv[0], argv.data());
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

}  // namespace testsupport
