// SPDX-License-Identifier: Apache-2.0
// An instrumentation plugin for the tests: two callbacks that append "<which>:<method>;" to the
// std::string that args[0] points to, so a test sees which ran and in what order.
#include <hidl/HidlInternal.h>

#include <string>
#include <vector>

using android::hardware::details::HidlInstrumentor;

namespace {

HidlInstrumentor::InstrumentationCallback recorder(const char* which) {
    return [which](HidlInstrumentor::InstrumentationEvent, const char*, const char*, const char*,
                   const char* method, std::vector<void*>* args) {
        auto* log = static_cast<std::string*>((*args)[0]);
        *log += std::string(which) + ":" + method + ";";
    };
}

}  // namespace

extern "C" void HIDL_INSTRUMENTATION_FUNCTION_android_hardware_zorva_1_0_IZorva(
        std::vector<HidlInstrumentor::InstrumentationCallback>* callbacks) {
    callbacks->push_back(recorder("first"));
    callbacks->push_back(recorder("second"));
}
