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

    explicit HidlInstrumentor(const std::string& package, const std::string& insterface);
    virtual ~HidlInstrumentor();

    bool isInstrumentationEnabled() const { return mEnableInstrumentation; }
    const std::vector<InstrumentationCallback>& getInstrumentationCallbacks() const {
        return mInstrumentationCallbacks;
    }

protected:
    // Re-reads whether instrumentation is enabled and which callbacks it has.
    void configureInstrumentation(bool log = true);

    std::vector<InstrumentationCallback> mInstrumentationCallbacks;
    bool mEnableInstrumentation;
    // Package with version, e.g. "android.hardware.zorva@1.0".
    std::string mInstrumentationLibPackage;
    std::string mInterfaceName;
};

}  // namespace details
}  // namespace android::hardware
