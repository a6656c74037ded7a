// SPDX-License-Identifier: Apache-2.0
// On a device init runs the service (its .rc) and the VINTF manifest names the instances.
#include <android/hardware/zorva/1.0/IZorva.h>
#include <cutils/properties.h>
#include <fcntl.h>
#include <hidl/ServiceManagement.h>
#include <spawn.h>
#include <unistd.h>

#include "Target.h"

extern char** environ;

namespace zorva_vts {

namespace {

constexpr char kServicePath[] = "/vendor/bin/hw/android.hardware.zorva@1.0-service";
// The service's name in android.hardware.zorva@1.0-service.rc.
constexpr char kInitServiceName[] = "vendor.zorva-1-0";

pid_t spawn(std::vector<std::string> words, bool discardOutput) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (discardOutput) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

std::vector<std::string> instanceNames() {
    return ::android::hardware::getAllHalInstanceNames(
            ::android::hardware::zorva::V1_0::IZorva::descriptor);
}

pid_t startServiceProgram() {
    return spawn({kServicePath}, true);
}

pid_t startSelf(const std::vector<std::string>& args) {
    std::vector<std::string> words{"/proc/self/exe"};
    words.insert(words.end(), args.begin(), args.end());
    return spawn(std::move(words), false);
}

void restoreService() {
    // The first service lives on without its registration; init starts it afresh.
    property_set("ctl.restart", kInitServiceName);
}

bool managerRefusesSecondRegistration() {
    return false;
}

}  // namespace zorva_vts
