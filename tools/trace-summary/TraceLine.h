#pragma once

#include <stdint.h>

#include <optional>
#include <string>

namespace trace_summary {

// The members of one trace event that pairing needs.
struct TraceEvent {
    std::string name;
    std::string phase;  // "B", "E", ...
    int64_t pid = 0;
    int64_t tid = 0;
    double ts = 0;  // microseconds
};

// One line of a trace in the JSON array format with an event object a line ("{...}," or
// "{...}"). Members it does not use are skipped whatever their type. Nothing when the line is
// not such an object or lacks "ph", "pid", "tid" or "ts".
std::optional<TraceEvent> parseTraceLine(const std::string& line);

}  // namespace trace_summary
