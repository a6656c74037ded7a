// SPDX-License-Identifier: Apache-2.0
#include "Stack.h"

#include <android/hardware/zorva/1.0/BpHwZorva.h>
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <dirent.h>
#include <fcntl.h>
#include <hidl/ServiceManagement.h>
#include <hwbinder/BpHwBinder.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "Spawn.h"
#include "transport/objects/Proxies.h"

namespace reliability {

using android::sp;
using android::hardware::zorva::V1_0::IZorva;

namespace {

// Runs the service manager and the zorva service as child processes over a temporary directory,
// and lets tests reach, inspect and end them. The constructor brings them up in order: directory,
// manager, manager's socket, service, successful look-up; mZorva stays null if a step fails, which
// is what ok() reports. Both children write to files in that directory, and the output getters and
// the sanitizer scan reopen those files by the same names. stop() reaps both and clears their
// pids, so the destructor can call it again after a test already has.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the raw wait status, to be decoded with WIFEXITED and the like. The guard matters
// because kill() with 0 or -1 addresses a whole group of processes, and clearing the pid keeps a
// later call from signalling a number the kernel has reused.
int killAndReap(pid_t* pid, int signal) {
    if (*pid <= 0) return -1;
    kill(*pid, signal);
    int status = -1;
    while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    *pid = -1;
    return status;
}

// The words that begin the reports of ASan, LSan, UBSan and TSan.
bool startsReport(const std::string& line) {
    for (const char* mark :
         {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
          "ERROR: ThreadSanitizer", "ERROR: UndefinedBehaviorSanitizer", "runtime error: "}) {
        if (line.find(mark) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

Stack::Stack(std::vector<std::string> wrapper) : mWrapper(std::move(wrapper)) {
    if (mDir.path().empty()) return;
    mRuntimeDir = mDir.path() / "hwbinder";
    // Set before either child starts and before this process looks anything up, so that all three
    // agree on the directory.
    setenv("HWBINDER_DIR", mRuntimeDir.c_str(), 1);
    mManager = start(HWSERVICEMANAGER, "manager.out");
    struct stat st;
    std::string socket = mRuntimeDir + "/hwservicemanager";
    if (!waitUntil([&] { return stat(socket.c_str(), &st) == 0; }, std::chrono::seconds(60)))
        return;
    mService = start(ZORVA_SERVICE, "service.out");
    waitUntil([&] { return (mZorva = IZorva::tryGetService("default")) != nullptr; },
              std::chrono::seconds(60));
}

Stack::~Stack() {
    // The proxy is dropped while the service still runs. mDir is destroyed after this body, so the
    // directory outlives both servers.
    mZorva = nullptr;
    stop(SIGKILL);
}

pid_t Stack::start(const std::string& program, const std::string& output) {
    std::string path = mDir.path() / output;
    testsupport::SpawnOptions options;
    options.before = mWrapper;
    options.out = options.err = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (options.out < 0) return -1;
    const pid_t pid = testsupport::spawnProgram(program, {}, options);
    close(options.out);
    return pid < 0 ? -1 : pid;
}

namespace {

const android::hardware::BpHwBinder* proxyOf(const sp<IZorva>& zorva) {
    // The cast is unchecked: the argument must be a non-null proxy to a remote object, not an
    // implementation living in this process.
    auto* proxy = static_cast<android::hardware::zorva::V1_0::BpHwZorva*>(zorva.get());
    return proxy->remote()->remoteBinder();
}

}  // namespace

std::string endpointOf(const sp<IZorva>& zorva) {
    return android::hardware::details::ProxyTable::endpointOf(proxyOf(zorva));
}

uint64_t objectIdOf(const sp<IZorva>& zorva) {
    return android::hardware::details::ProxyTable::idOf(proxyOf(zorva));
}

int32_t registeredPid() {
    int32_t pid = -1;
    auto manager = android::hardware::defaultServiceManager();
    if (manager == nullptr) return pid;
    auto ret = manager->debugDump([&](const auto& infos) {
        for (const auto& info : infos) {
            if (info.interfaceName == IZorva::descriptor && info.instanceName == "default") {
                pid = info.pid;
            }
        }
    });
    return ret.isOk() ? pid : -1;
}

std::string Stack::serviceEndpoint() const {
    return endpointOf(mZorva);
}

uint64_t Stack::serviceObjectId() const {
    return objectIdOf(mZorva);
}

std::string Stack::serviceOutput() const {
    return readFile(mDir.path() / "service.out");
}

std::string Stack::managerOutput() const {
    return readFile(mDir.path() / "manager.out");
}

Stack::Ends Stack::stop(int signal) {
    const int service = killAndReap(&mService, signal);
    // Braced initializers run left to right, so the service is fully reaped before the manager
    // gets its signal.
    return {service, killAndReap(&mManager, signal)};
}

std::string Stack::sanitizerReport() const {
    // Read line by line: a long soak's service prints hundreds of megabytes.
    for (const char* output : {"service.out", "manager.out"}) {
        std::ifstream in(mDir.path() / output);
        for (std::string line; std::getline(in, line);) {
            if (startsReport(line)) return line;
        }
    }
    return "";
}

size_t settledFdCount(pid_t pid) {
    size_t count = fdCount(pid);
    // A change restarts the count: with none, 20 equal readings end the loop after about 200 ms;
    // after a change the increment makes it 1, so 19 more are needed.
    for (int unchanged = 0; unchanged < 20; ++unchanged) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        size_t now = fdCount(pid);
        if (now != count) unchanged = 0;
        count = now;
    }
    return count;
}

native_handle_t* makeHandle(const std::vector<int>& fds, const std::vector<int>& ints) {
    // For two descriptors and three integers, data[0..1] hold the descriptors and data[2..4] the
    // integers. The caller frees the result with native_handle_delete, which leaves the
    // descriptors open.
    native_handle_t* handle = native_handle_create(fds.size(), ints.size());
    for (size_t i = 0; i < fds.size(); ++i) handle->data[i] = fds[i];
    for (size_t i = 0; i < ints.size(); ++i) handle->data[fds.size() + i] = ints[i];
    return handle;
}

}  // namespace reliability
