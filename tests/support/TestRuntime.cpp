// SPDX-License-Identifier: Apache-2.0
#include "TestRuntime.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "Spawn.h"

// Gives a test its own runtime folder, published through HWBINDER_DIR, and runs programs against
// it whose output and exit status the test can follow. TestRuntime sets the variable before it
// starts anything, since children inherit it, and counts the manager as started once its socket
// accepts a connection. Each started program becomes a RunningProgram, which owns the child's pid
// and the read end of its stdout pipe; stderr goes to a numbered file in the folder. Output passes
// from the pipe through a buffer that is cut into lines, and lines skipped while waiting for
// another are kept for later reads.
extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// A test that hangs fails after this long instead of stalling the run.
constexpr unsigned kAlarmSeconds = 60;
constexpr auto kManagerStartLimit = std::chrono::seconds(10);

// An exit status stays as it is (3 gives 3); death by a signal gives 128 plus its number, so
// SIGKILL (9) gives 137.
int decodeStatus(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A successful connect proves that someone listens, which the mere presence of the socket's file
// would not.
bool accepts(const std::string& socketPath) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
}

}  // namespace

const char* hwservicemanagerPath() {
    return HWSERVICEMANAGER_PATH;
}

const char* lshalPath() {
    return LSHAL_PATH;
}

RunningProgram::RunningProgram(pid_t pid, int stdoutFd, std::string stderrPath)
    : mPid(pid), mStdout(stdoutFd), mStderrPath(std::move(stderrPath)) {}

RunningProgram::~RunningProgram() {
    kill(SIGKILL);
    if (mStdout >= 0) close(mStdout);
}

// Lines that waitForLine() skipped come first, oldest first, and are handed out without waiting.
bool RunningProgram::readLine(std::string* line, std::chrono::milliseconds limit) {
    if (!mPassedOver.empty()) {
        *line = mPassedOver.front();
        mPassedOver.pop_front();
        return true;
    }
    return readOutputLine(line, Clock::now() + limit);
}

bool RunningProgram::waitForLine(const std::string& expected, std::chrono::milliseconds limit) {
    auto passed = std::find(mPassedOver.begin(), mPassedOver.end(), expected);
    if (passed != mPassedOver.end()) {
        mPassedOver.erase(passed);
        return true;
    }
    const auto end = Clock::now() + limit;
    std::string line;
    while (readOutputLine(&line, end)) {
        if (line == expected) return true;
        mPassedOver.push_back(line);
    }
    return false;
}

// Takes an absolute end, so several reads share one limit. The buffer is searched before the clock
// is checked: a complete line already read is returned even after the end. With "a\nb" buffered,
// "a" is returned and "b" stays until its newline arrives.
bool RunningProgram::readOutputLine(std::string* line, Clock::time_point end) {
    for (;;) {
        size_t newline = mStdoutBuffer.find('\n');
        if (newline != std::string::npos) {
            *line = mStdoutBuffer.substr(0, newline);
            mStdoutBuffer.erase(0, newline + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd p{mStdout, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[512];
        ssize_t n = read(mStdout, buffer, sizeof(buffer));
        if (n <= 0) return false;
        mStdoutBuffer.append(buffer, static_cast<size_t>(n));
    }
}

// Polls without blocking, so a limit of 0 checks just once. Once the child is reaped mPid is 0,
// and later calls return the stored status; on a timeout mPid stays set and the answer is -1.
int RunningProgram::wait(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (mPid > 0) {
        int status = 0;
        pid_t done = waitpid(mPid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, so its status is unknown.
        if (done == mPid || (done < 0 && errno == ECHILD)) {
            mStatus = done == mPid ? decodeStatus(status) : -1;
            mPid = 0;
            break;
        }
        if (Clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return mStatus;
}

int RunningProgram::kill(int signal) {
    // A reaped child's pid may belong to another process by now, and pid 0 would signal our own
    // process group.
    if (mPid > 0) ::kill(mPid, signal);
    return wait();
}

bool RunningProgram::running() {
    // -1 alone is ambiguous (timeout or unknown status); mPid tells the two apart.
    return wait(std::chrono::milliseconds(0)) == -1 && mPid > 0;
}

void RunningProgram::closeOutput() {
    if (mStdout >= 0) close(mStdout);
    mStdout = -1;
}

std::string RunningProgram::errorOutput() const {
    std::ifstream in(mStderrPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void forgetRuntimeDir() {
    // Written once, before any thread ran: the threads that read the environment meanwhile race
    // with nothing (setenv would write a fresh copy under them).
    static char gUnusable[] = "HWBINDER_DIR=/dev/null/hwbinder";
    putenv(gUnusable);
}

TestRuntime::TestRuntime(bool withManager) : mTempDir("hwbinder-test") {
    alarm(kAlarmSeconds);
    mDir = mTempDir.path().string();
    if (const char* saved = getenv("HWBINDER_DIR"); saved != nullptr) {
        mHadDir = true;
        mSavedDir = saved;
    }
    if (mDir.empty()) return;
    setenv("HWBINDER_DIR", mDir.c_str(), 1);
    mReady = !withManager || startManager();
}

TestRuntime::~TestRuntime() {
    // The manager must end before the folder goes: mTempDir, a member, is destroyed only after
    // this body.
    mManager.reset();
    if (mHadDir) {
        setenv("HWBINDER_DIR", mSavedDir.c_str(), 1);
    } else {
        forgetRuntimeDir();
    }
    alarm(0);
}

std::unique_ptr<RunningProgram> TestRuntime::start(const std::string& path,
                                                   const std::vector<std::string>& args) {
    std::string stderrPath = mDir + "/stderr-" + std::to_string(++mLogCount) + ".txt";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return nullptr;
    SpawnOptions options;
    options.out = out[1];
    options.err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const pid_t pid = options.err < 0 ? -1 : spawnProgram(path, args, options);
    // With our copy of the write end closed, the reader sees end of file once the child's side is
    // closed.
    close(out[1]);
    if (options.err >= 0) close(options.err);
    if (pid < 0) {
        close(out[0]);
        return nullptr;
    }
    return std::make_unique<RunningProgram>(pid, out[0], stderrPath);
}

bool TestRuntime::startManager() {
    mManager = start(hwservicemanagerPath());
    if (mManager == nullptr) return false;
    const auto end = Clock::now() + kManagerStartLimit;
    const std::string socketPath = mDir + "/hwservicemanager";
    while (!accepts(socketPath)) {
        // running() also reaps a manager that died early, which ends the wait at once.
        if (!mManager->running() || Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<std::string> TestRuntime::environment() const {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    return env;
}

}  // namespace testsupport
