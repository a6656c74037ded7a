// SPDX-License-Identifier: Apache-2.0
// lshal: lists the services registered with the service manager.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hidl/ServiceManagement.h>

#include "AnswerDeadline.h"
#include "HelpOnlyArguments.h"
#include "NoManager.h"
#include "Printable.h"
#include "RuntimeDirHelp.h"

using ::android::sp;
using ::android::hardware::hidl_vec;
using ::android::hidl::manager::V1_0::IServiceManager;

namespace {

// A manager that is stopped gets this long to answer, and lshal then says so.
constexpr double kManagerDeadlineSeconds = 5;

// Handed to checkHelpOnlyArguments() as a callback, which is why the stream is a parameter.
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

// The names come from the manager, and from whoever registered them: escaped.
void printTable(const hidl_vec<IServiceManager::InstanceDebugInfo>& entries) {
    // Escaped copies in the order of entries: names[i] belongs to entries[i], whose pid the row
    // loop reads. Widths are measured on the escaped text, since escaping can lengthen a name.
    std::vector<std::pair<std::string, std::string>> names;
    // Starting from the header words (9 and 8 characters) keeps the columns aligned when every
    // name is shorter or the list is empty.
    size_t width = strlen("Interface");
    size_t instanceWidth = strlen("Instance");
    for (const auto& entry : entries) {
        names.emplace_back(printable(entry.interfaceName), printable(entry.instanceName));
        width = std::max(width, names.back().first.size());
        instanceWidth = std::max(instanceWidth, names.back().second.size());
    }
    // The * takes its width as an int, hence the casts. With a longest interface of 30 characters,
    // "Instance" starts after 32.
    printf("%-*s  %-*s  %s\n", static_cast<int>(width), "Interface",
           static_cast<int>(instanceWidth), "Instance", "PID");
    for (size_t i = 0; i < names.size(); ++i) {
        printf("%-*s  %-*s  %d\n", static_cast<int>(width), names[i].first.c_str(),
               static_cast<int>(instanceWidth), names[i].second.c_str(), entries[i].pid);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Zero is an exit status too, so only a negative result lets the listing go on.
    if (int exitCode = checkHelpOnlyArguments(argc, argv, "lshal", usage); exitCode >= 0)
        return exitCode;
    // Set up before the manager is looked up, so that the look-up and the dump share one deadline.
    AnswerDeadline deadline("lshal", kManagerDeadlineSeconds);
    deadline.waitOn("the service manager");
    sp<IServiceManager> manager = ::android::hardware::defaultServiceManager();
    if (manager == nullptr) {
        fprintf(stderr, "lshal: %s (%s)\n", kNoManager, kStartManager);
        return 1;
    }
    // printTable runs inside this call, so the table is out before the status is checked; dump
    // holds only the call's outcome.
    auto dump = manager->debugDump(printTable);
    deadline.stop();
    if (!dump.isOk()) {
        fprintf(stderr, "lshal: the service manager did not answer: %s\n",
                printable(dump.description()).c_str());
        return 1;
    }
    return 0;
}
