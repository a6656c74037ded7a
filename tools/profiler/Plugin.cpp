// SPDX-License-Identifier: Apache-2.0
// The call profiler plugin: for every call an instrumented proxy, stub or passthrough wrapper of
// android.hardware.zorva@1.0::IZorva sees, one line with the side, the method and the time from
// its entry to its exit on the same thread:
//   zorva-profile: pid 1234 tid 1234 client android.hardware.zorva@1.0::IZorva::SetAppFlag 85.3 us
#include <hidl/HidlInternal.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CallTimer.h"
#include "ProfileSink.h"

namespace {

using ::android::hardware::details::HidlInstrumentor;

int64_t nowNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Phase {
    const char* side;  // null for events that are not a call's entry or exit
    bool entry;
};

Phase phaseOf(HidlInstrumentor::InstrumentationEvent event) {
    switch (event) {
        case HidlInstrumentor::CLIENT_API_ENTRY:
            return {"client", true};
        case HidlInstrumentor::CLIENT_API_EXIT:
            return {"client", false};
        case HidlInstrumentor::SERVER_API_ENTRY:
            return {"server", true};
        case HidlInstrumentor::SERVER_API_EXIT:
            return {"server", false};
        case HidlInstrumentor::PASSTHROUGH_ENTRY:
            return {"passthrough", true};
        case HidlInstrumentor::PASSTHROUGH_EXIT:
            return {"passthrough", false};
        default:
            return {nullptr, false};
    }
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

void onEvent(HidlInstrumentor::InstrumentationEvent event, const char* package, const char* version,
             const char* interface, const char* method, std::vector<void*>* /* args */) {
    const int64_t now = nowNs();
    const Phase phase = phaseOf(event);
    if (phase.side == nullptr) return;
    const std::string call = std::string(orEmpty(package)) + "@" + orEmpty(version) +
                             "::" + orEmpty(interface) + "::" + orEmpty(method);
    const std::string key = std::string(phase.side) + " " + call;
    if (phase.entry) {
        zorva_profiler::CallTimer::enter(key, now);
        return;
    }
    const int64_t duration = zorva_profiler::CallTimer::exit(key, now);
    if (duration < 0) return;
    char line[64];
    snprintf(line, sizeof(line), " %.1f us\n", static_cast<double>(duration) / 1000.0);
    zorva_profiler::ProfileSink::write("zorva-profile: pid " + std::to_string(getpid()) + " tid " +
                                       std::to_string(gettid()) + " " + key + line);
}

}  // namespace

extern "C" void HIDL_INSTRUMENTATION_FUNCTION_android_hardware_zorva_1_0_IZorva(
        std::vector<HidlInstrumentor::InstrumentationCallback>* callbacks) {
    callbacks->push_back(onEvent);
}
