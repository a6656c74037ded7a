// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace android::hardware {
namespace details {

// Whether this build may report object addresses (debug records).
bool debuggable();

// The process id to report in debug records: ours, since nothing here hides it.
pid_t getPidIfSharable();

// Instrumentation plugins. With HAL_INSTRUMENTATION_ENABLE=1, an instrumentor of package P (e.g.
// "android.hardware.zorva@1.0") and interface I (e.g. "IZorva") loads every shared library named
// "P-*.so" in the ':'-separated folders of HAL_INSTRUMENTATION_PATH and calls, in each one that
// has it, the entry point
//
//   using android::hardware::details::HidlInstrumentor;
//   extern "C" void HIDL_INSTRUMENTATION_FUNCTION_<P>_<I>(
//           std::vector<HidlInstrumentor::InstrumentationCallback>* callbacks);
//
// where <P> is the package with '.' and '@' replaced by '_', for example
// HIDL_INSTRUMENTATION_FUNCTION_android_hardware_zorva_1_0_IZorva. The entry point appends its
// callbacks to the vector. A library is loaded once per process and stays loaded.
#define HIDL_INSTRUMENTATION_FUNCTION_PREFIX "HIDL_INSTRUMENTATION_FUNCTION_"

// Per-object instrumentation state of a proxy, stub or wrapper: an enabled flag and an ordered list
// of callbacks, both refreshed by configureInstrumentation() and read by the calls without a lock.
class HidlInstrumentor {
public:
    enum InstrumentationEvent {
        SERVER_API_ENTRY = 0,
        SERVER_API_EXIT,
        CLIENT_API_ENTRY,
        CLIENT_API_EXIT,
        SYNC_CALLBACK_ENTRY,
        SYNC_CALLBACK_EXIT,
        ASYNC_CALLBACK_ENTRY,
        ASYNC_CALLBACK_EXIT,
        PASSTHROUGH_ENTRY,
        PASSTHROUGH_EXIT,
    };

    using InstrumentationCallback = std::function<void(
            const InstrumentationEvent event, const char* package, const char* version,
            const char* interface, const char* method, std::vector<void*>* args)>;
    // The type of a plugin's entry point (see above).
    using InstrumentationRegistrar = void (*)(std::vector<InstrumentationCallback>* callbacks);

    explicit HidlInstrumentor(const std::string& package, const std::string& interface);
    virtual ~HidlInstrumentor();

    bool isInstrumentationEnabled() const { return mEnableInstrumentation; }
    const std::vector<InstrumentationCallback>& getInstrumentationCallbacks() const {
        return mInstrumentationCallbacks;
    }

protected:
    // Re-reads whether instrumentation is enabled and which callbacks it has; with log, says on
    // standard error which plugin could not be used and why. Not atomic with respect to calls
    // reading the members: run it before calls begin (the constructor does) or while none runs.
    void configureInstrumentation(bool log = true);

    std::vector<InstrumentationCallback> mInstrumentationCallbacks;
    bool mEnableInstrumentation;
    // Package with version, e.g. "android.hardware.zorva@1.0".
    std::string mInstrumentationLibPackage;
    std::string mInterfaceName;
};

}  // namespace details
}  // namespace android::hardware
