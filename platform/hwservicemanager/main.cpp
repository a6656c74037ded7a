// SPDX-License-Identifier: Apache-2.0
// hwservicemanager: the registry of hardware services, served as object 0 on the runtime
// directory's well-known socket.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include <hidl/HidlTransportSupport.h>
#include <hwbinder/ProcessState.h>
#include <hwbinder/RuntimeDirectory.h>

#include "HelpOnlyArguments.h"
#include "Limits.h"
#include "ManagerStub.h"
#include "RuntimeDirHelp.h"
#include "ServiceManager.h"

using ::android::sp;
using ::android::hidl::manager::implementation::kServingThreads;
using ::android::hidl::manager::implementation::ManagerStub;
using ::android::hidl::manager::implementation::ServiceManager;

namespace {

// Brings up the service manager process and then serves until it is killed. main settles the
// arguments and the runtime directory, takes the directory's lock, sizes the thread pool,
// registers the manager with itself and only then opens the socket through becomeContextManager.
// That order means a second manager gives up before it touches the socket, and the first client
// already finds the manager listed. A failed step ends the process with a message on stderr.
void usage(FILE* out) {
    fputs("usage: hwservicemanager [--help]\n"
          "\n"
          "Serves the registry of hardware services on the socket hwservicemanager in the\n"
          "runtime directory (created with mode 0700) until killed. It is registered there\n"
          "itself, as android.hidl.manager@1.0::IServiceManager/default.\n"
          "\n"
          "Environment:\n",
          out);
    fputs(kRuntimeDirHelp, out);
    fputs("\n"
          "Exit status: 1 when it cannot serve (another service manager runs there, or the\n"
          "directory is unusable), 2 on a usage error.\n",
          out);
}

// Held for the process's life: two managers starting at once must not both take the socket.
bool lockRuntimeDir(const std::string& dir) {
    std::string path = dir + "/hwservicemanager.lock";
    // O_NOFOLLOW makes open fail when the lock's name is a symbolic link, and O_CLOEXEC keeps an
    // executed program from inheriting the descriptor and, with it, the lock.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        fprintf(stderr, "hwservicemanager: cannot open %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    // LOCK_NB makes a second manager fail at once instead of waiting for the first one to end.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        fprintf(stderr, "hwservicemanager: another service manager runs in %s\n", dir.c_str());
        close(fd);
        return false;
    }
    // fd stays open on purpose, since closing it would release the lock. The kernel drops the lock
    // when the process ends, so a lock file left behind does not stop the next start.
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A negative answer means carry on; zero or more is the exit status to end with.
    if (int exitCode = checkHelpOnlyArguments(argc, argv, "hwservicemanager", usage); exitCode >= 0)
        return exitCode;
    std::string dir;
    if (::android::hardware::getRuntimeDirectory(&dir) != ::android::OK) return 1;  // said why
    if (!lockRuntimeDir(dir)) return 1;

    ::android::hardware::configureRpcThreadpool(kServingThreads, true /* callerWillJoin */);
    sp<ServiceManager> manager = new ServiceManager(dir);
    // This one stub is both registered by addSelf and served as the context manager below, so
    // looking the manager up leads to the same object as the well-known socket.
    sp<ManagerStub> stub = new ManagerStub(manager, kServingThreads);
    // Listed and found from the first request on, as a device's manager is.
    if (!manager->addSelf(stub)) {
        fprintf(stderr, "hwservicemanager: cannot register itself\n");
        return 1;
    }
    ::android::status_t err = ::android::hardware::ProcessState::self()->becomeContextManager(stub);
    // Holding the lock does not rule this out, so it gets the same message as a lock that is
    // taken.
    if (err == ::android::ALREADY_EXISTS) {
        fprintf(stderr, "hwservicemanager: another service manager runs in %s\n", dir.c_str());
        return 1;
    }
    if (err != ::android::OK) {
        fprintf(stderr, "hwservicemanager: cannot serve in %s: %s\n", dir.c_str(),
                ::android::statusToString(err).c_str());
        return 1;
    }
    fprintf(stderr, "hwservicemanager: serving on %s/hwservicemanager\n", dir.c_str());
    ::android::hardware::joinRpcThreadpool();
    // Reached only if the main thread leaves the pool; nothing is served then, so the status is a
    // failure.
    return 1;
}
