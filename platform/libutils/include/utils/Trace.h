#pragma once

#include <stdint.h>

#include <cutils/trace.h>

namespace android {

// A traced section for the lifetime of the object, when its tag is on as it begins. It ends only
// what it began, so a tag switched on or off meanwhile never leaves a begin without its end.
class ScopedTrace {
public:
    ScopedTrace(uint64_t tag, const char* name) : mBegan(atrace_is_tag_enabled(tag)) {
        if (mBegan) atrace_begin_body(name);
    }
    ~ScopedTrace() {
        if (mBegan) atrace_end_body();
    }
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;

private:
    const bool mBegan;
};

}  // namespace android
