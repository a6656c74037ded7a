// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hardware/zorva/1.0/IZorva.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "FdCount.h"
#include "Resident.h"
#include "TempDir.h"
#include "Wait.h"

// The service manager and the zorva service, each a real process serving a runtime directory
// of their own, for the reliability tests and the soak to call, attack and measure.
namespace reliability {

class Stack {
public:
    // Starts both (with `wrapper` in front of each command: valgrind, for the descriptor
    // check) and points this process's clients at them. ok() tells whether both serve.
    explicit Stack(std::vector<std::string> wrapper = {});
    // Kills both and removes the directory.
    ~Stack();
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    bool ok() const { return mZorva != nullptr; }
    pid_t managerPid() const { return mManager; }
    pid_t servicePid() const { return mService; }
    const std::string& runtimeDir() const { return mRuntimeDir; }
    const android::sp<android::hardware::zorva::V1_0::IZorva>& zorva() const { return mZorva; }
    // The service's endpoint and its IZorva object there, for peers that talk raw.
    std::string serviceEndpoint() const;
    uint64_t serviceObjectId() const;
    // What each server printed so far (standard output and error together).
    std::string serviceOutput() const;
    std::string managerOutput() const;

    // Sends the signal to both servers and waits for them (SIGTERM lets valgrind report, and
    // runs the leak checker in the builds that have one). Their wait statuses, -1 for one that
    // was not running.
    struct Ends {
        int service;
        int manager;
    };
    Ends stop(int signal);

    // The first line either server printed that starts a sanitizer's report, or empty.
    std::string sanitizerReport() const;

private:
    // Starts the program (under the stack's wrapper) with its output in the file of that name.
    pid_t start(const std::string& program, const std::string& output);

    testsupport::TempDir mDir{"zorva-reliability"};
    std::vector<std::string> mWrapper;
    std::string mRuntimeDir;
    pid_t mManager = -1;
    pid_t mService = -1;
    android::sp<android::hardware::zorva::V1_0::IZorva> mZorva;
};

// Where a client reaches the service: its endpoint, and the id of its IZorva object there.
std::string endpointOf(const android::sp<android::hardware::zorva::V1_0::IZorva>& zorva);
uint64_t objectIdOf(const android::sp<android::hardware::zorva::V1_0::IZorva>& zorva);
// The pid that registered IZorva/default, as the manager lists it; -1 when none did.
int32_t registeredPid();

using testsupport::waitUntil;

// What the kernel says of a process: its open descriptors and its resident memory.
inline size_t fdCount(pid_t pid) {
    return testsupport::openFdCount(pid);
}
using testsupport::kMemoryMeasurable;
using testsupport::residentKb;
// Whether the servers run the leak checker when SIGTERM ends them, and end with status 0 when it
// finds nothing.
constexpr bool kLeakCheckedOnTerm =
#if defined(__SANITIZE_ADDRESS__)
        true;
#else
        false;
#endif
// The descriptor count once it has stayed the same for a while: connections that peers made
// while starting up may still be closing.
size_t settledFdCount(pid_t pid);

// A handle whose descriptors are the given ones (not owned) followed by the integers.
native_handle_t* makeHandle(const std::vector<int>& fds, const std::vector<int>& ints = {});

}  // namespace reliability
