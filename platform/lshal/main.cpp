// SPDX-License-Identifier: Apache-2.0
// lshal: lists the services registered with the service manager.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hidl/ServiceManagement.h>
#include <hwbinder/IPCThreadState.h>

#include "HelpOnlyArguments.h"
#include "RuntimeDirHelp.h"

using ::android::sp;
using ::android::hardware::hidl_vec;
using ::android::hidl::manager::V1_0::IServiceManager;

namespace {

// A manager that is stopped gets this long to answer, and lshal then says so.
constexpr int kManagerDeadlineMs = 5000;

void usage(FILE* out) {
    fputs("usage: lshal [--help]\n"
          "\n"
          "Lists every registered service instance: a header line, then one row per instance\n"
          "with its interface, its instance name and the pid of the process that registered it.\n"
          "\n"
          "Environment:\n",
          out);
    fputs(kRuntimeDirHelp, out);
    fputs("\n"
          "Exit status: 0 when the table was printed, 1 when no service manager answered,\n"
          "2 on a usage error.\n",
          out);
}

void printTable(const hidl_vec<IServiceManager::InstanceDebugInfo>& entries) {
    size_t width = strlen("Interface");
    for (const auto& entry : entries) width = std::max(width, entry.interfaceName.size());
    size_t instanceWidth = strlen("Instance");
    for (const auto& entry : entries) {
        instanceWidth = std::max(instanceWidth, entry.instanceName.size());
    }
    printf("%-*s  %-*s  %s\n", static_cast<int>(width), "Interface",
           static_cast<int>(instanceWidth), "Instance", "PID");
    for (const auto& entry : entries) {
        printf("%-*s  %-*s  %d\n", static_cast<int>(width), entry.interfaceName.c_str(),
               static_cast<int>(instanceWidth), entry.instanceName.c_str(), entry.pid);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (int exitCode = checkHelpOnlyArguments(argc, argv, "lshal", usage); exitCode >= 0)
        return exitCode;
    ::android::hardware::IPCThreadState::self()->setCallTimeout(kManagerDeadlineMs);
    sp<IServiceManager> manager = ::android::hardware::defaultServiceManager();
    if (manager == nullptr) {
        fprintf(stderr, "lshal: no service manager runs (is hwservicemanager started?)\n");
        return 1;
    }
    auto dump = manager->debugDump(printTable);
    if (!dump.isOk()) {
        fprintf(stderr, "lshal: the service manager did not answer: %s\n",
                dump.description().c_str());
        return 1;
    }
    return 0;
}
