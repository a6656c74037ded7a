// SPDX-License-Identifier: Apache-2.0
#include "InterfaceTestSupport.h"

namespace zorva_test {

// Turns instrumentation events and trace calls into journal lines, so that a test can compare both
// as one ordered sequence. Journal::callback builds its lines with eventName, while the two C
// functions append to the journal that gTraceJournal points to and drop the call when it is null.
const char* eventName(HidlInstrumentor::InstrumentationEvent event) {
    switch (event) {
        case HidlInstrumentor::SERVER_API_ENTRY:
            return "SERVER_API_ENTRY";
        case HidlInstrumentor::SERVER_API_EXIT:
            return "SERVER_API_EXIT";
        case HidlInstrumentor::CLIENT_API_ENTRY:
            return "CLIENT_API_ENTRY";
        case HidlInstrumentor::CLIENT_API_EXIT:
            return "CLIENT_API_EXIT";
        case HidlInstrumentor::PASSTHROUGH_ENTRY:
            return "PASSTHROUGH_ENTRY";
        case HidlInstrumentor::PASSTHROUGH_EXIT:
            return "PASSTHROUGH_EXIT";
        default:
            return "OTHER";
    }
}

// The callback holds this journal by pointer and must not outlive it; the name is copied. The
// inspector runs after the line is added, while the argument pointers are still valid.
HidlInstrumentor::InstrumentationCallback Journal::callback(const std::string& who) {
    return [this, who](HidlInstrumentor::InstrumentationEvent event, const char* package,
                       const char* version, const char* interface, const char* method,
                       std::vector<void*>* args) {
        add(who + " " + eventName(event) + " " + package + "/" + version + "/" + interface + "/" +
            method + " n=" + std::to_string(args->size()));
        if (inspector) inspector(event, *args);
    };
}

Journal* gTraceJournal = nullptr;

}  // namespace zorva_test

extern "C" void atrace_begin_body(const char* name) {
    if (zorva_test::gTraceJournal != nullptr)
        zorva_test::gTraceJournal->add(std::string("begin ") + name);
}

extern "C" void atrace_end_body(void) {
    if (zorva_test::gTraceJournal != nullptr) zorva_test::gTraceJournal->add("end");
}
