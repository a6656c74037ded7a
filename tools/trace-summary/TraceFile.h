// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace trace_summary {

// The members of one trace event that pairing needs.
struct TraceEvent {
    std::string name;
    std::string phase;  // "B", "E", ...
    int64_t pid = 0;
    int64_t tid = 0;
    double ts = 0;  // microseconds
};

struct Trace {
    std::vector<TraceEvent> events;
    size_t notEvents = 0;  // elements that are not objects with "ph", "pid", "tid" and "ts"
};

// Reads a trace in the JSON array format (or an object whose "traceEvents" holds that array).
// False, with error naming the line and column, when text is not JSON or not such a trace.
bool parseTrace(const std::string& text, Trace* trace, std::string* error);

}  // namespace trace_summary
