// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

#include <string>

#include <hidl/HidlSupport.h>

namespace android::hardware::zorva::V1_0::implementation {

// The lines one call writes to standard output, gathered and written out together with one
// write before the call answers: the service ends by a kill, and a client that got its answer
// must find the call's lines complete. Names show their control bytes (below 0x20, and 0x7f) as
// \xNN and a backslash as \\, so that no name can end a line or forge one.
class CallLines {
public:
    CallLines& text(const char* text) {
        mText += text;
        return *this;
    }
    CallLines& name(const hidl_string& name);
    CallLines& number(int value);

    // Writes the gathered lines out and starts over. Throws nothing.
    void writeOut() noexcept;

    // Starts over without writing, after a failed allocation left the lines half made.
    void drop() noexcept;

private:
    std::string mText;
};

// name as the log lines show it.
std::string escapedName(const hidl_string& name);

}  // namespace android::hardware::zorva::V1_0::implementation
