// SPDX-License-Identifier: Apache-2.0
#include "Service.h"

#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hidl/ServiceManagement.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "NoManager.h"

namespace zorva_cli {

using ::android::sp;
using ::android::hardware::zorva::V1_0::IZorva;

namespace {

// Finds the service within the time the user allows and turns failed calls into failures of the
// command. connectService polls the manager with the deadline set only around each lookup, so the
// pauses between them do not count against it. checkCall is what the subcommands wrap around their
// later calls.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

std::string waited(double seconds) {
    // Without a wait the messages carry no waiting time; with 1.5 they gain " after waiting 1.5
    // s".
    if (seconds <= 0) return "";
    std::ostringstream text;
    text << " after waiting " << seconds << " s";
    return text.str();
}

}  // namespace

sp<IZorva> connectService(const CommonOptions& options, AnswerDeadline* deadline) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(options.waitSeconds));
    // tryGetService answers at once, so the wait is ours and bounded; getService would wait
    // without a limit.
    for (;;) {
        deadline->waitOn(kManagerName);
        sp<IZorva> zorva = IZorva::tryGetService("default");
        deadline->stop();
        if (zorva != nullptr) return zorva;
        const auto now = Clock::now();
        // Tested after the lookup, so a wait of 0 still tries once.
        if (now >= until) break;
        // The last pause is cut to the time left: a wait of 50 ms looks at about 0, 20, 40 and 50
        // ms.
        std::this_thread::sleep_for(std::min<Clock::duration>(kPollInterval, until - now));
    }
    deadline->waitOn(kManagerName);
    // A null service can mean an absent manager or an unregistered name, so the manager is asked
    // for separately to pick the message.
    const bool noManager = ::android::hardware::defaultServiceManager() == nullptr;
    deadline->stop();
    if (noManager) {
        fail(kNoManager + waited(options.waitSeconds) + " (" + kStartManager + ")");
    }
    fail(std::string(kServiceName) + " is not registered" + waited(options.waitSeconds));
}

void checkCall(const ::android::hardware::details::return_status& ret, const char* call) {
    if (!ret.isOk()) fail(std::string(call) + " failed: " + ret.description());
}

}  // namespace zorva_cli
