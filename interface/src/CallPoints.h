// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cutils/trace.h>
#include <hidl/HidlInternal.h>

#include <vector>

namespace android::hardware::zorva::V1_0::details {

using ::android::hardware::details::HidlInstrumentor;
using Callbacks = std::vector<HidlInstrumentor::InstrumentationCallback>;

constexpr char kPackage[] = "android.hardware.zorva";
constexpr char kPackageVersioned[] = "android.hardware.zorva@1.0";
constexpr char kVersion[] = "1.0";
constexpr char kInterface[] = "IZorva";
constexpr char kBasePackage[] = "android.hidl.base";
constexpr char kBaseInterface[] = "IBase";

// Where a call is observed: its trace label and the names that travel with its events.
struct CallPoint {
    const char* label;
    const char* package;
    const char* interface;
    const char* method;
};

// Where a call of one of the interface's own methods is observed.
constexpr CallPoint ownMethod(const char* label, const char* method) {
    return {label, kPackage, kInterface, method};
}

// The tag is asked anew before every begin and every end: the two decisions are independent.
inline bool halTraceOn() {
    return (atrace_get_enabled_tags() & ATRACE_TAG_HAL) != 0;
}
inline void traceBegin(const char* label) {
    if (halTraceOn()) atrace_begin_body(label);
}
inline void traceEnd() {
    if (halTraceOn()) atrace_end_body();
}

// One batch of events: every callback, in list order, with one argument vector that lives for the
// batch.
template <typename... Args>
void sendBatchNow(const Callbacks& callbacks, HidlInstrumentor::InstrumentationEvent event,
                  const CallPoint& point, const Args*... args) {
    std::vector<void*> vector{const_cast<void*>(static_cast<const void*>(args))...};
    for (const auto& callback : callbacks) {
        callback(event, point.package, kVersion, point.interface, point.method, &vector);
    }
}

// With instrumentation off nothing is built and nothing is called: the test stays in the caller,
// since every call of every object pays for it.
template <typename... Args>
inline __attribute__((always_inline)) void sendBatch(bool enabled, const Callbacks& callbacks,
                                                     HidlInstrumentor::InstrumentationEvent event,
                                                     const CallPoint& point, const Args*... args) {
    if (enabled) sendBatchNow(callbacks, event, point, args...);
}

}  // namespace android::hardware::zorva::V1_0::details
