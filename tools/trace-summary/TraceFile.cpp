// SPDX-License-Identifier: Apache-2.0
#include "TraceFile.h"

#include <math.h>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace trace_summary {

namespace {

using nlohmann::json;

// "line L, column C" of the byte at offset (0-based) of text.
std::string position(const std::string& text, size_t offset) {
    offset = std::min(offset, text.size());
    const auto begin = text.begin();
    const size_t line = 1 + static_cast<size_t>(std::count(begin, begin + offset, '\n'));
    const size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const size_t column =
            lineStart == std::string::npos || offset == 0 ? offset + 1 : offset - lineStart;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Ids are integers and timestamps finite numbers; anything else is not an event.
bool readEvent(const json& element, TraceEvent* event) {
    if (!element.is_object()) return false;
    const auto phase = element.find("ph");
    const auto pid = element.find("pid");
    const auto tid = element.find("tid");
    const auto ts = element.find("ts");
    const auto end = element.end();
    if (phase == end || !phase->is_string() || pid == end || !pid->is_number_integer() ||
        tid == end || !tid->is_number_integer() || ts == end || !ts->is_number() ||
        !isfinite(ts->get<double>())) {
        return false;
    }
    const auto name = element.find("name");
    event->name = name != end && name->is_string() ? name->get<std::string>() : "";
    event->phase = phase->get<std::string>();
    event->pid = pid->get<int64_t>();
    event->tid = tid->get<int64_t>();
    event->ts = ts->get<double>();
    return true;
}

}  // namespace

bool parseTrace(const std::string& text, Trace* trace, std::string* error) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& e) {
        // e.byte counts the bytes read up to and including the one that broke the parse.
        const size_t at = e.byte > 0 ? e.byte - 1 : 0;
        std::string what = e.what();
        const size_t detail = what.find("syntax error");
        if (detail != std::string::npos) what = what.substr(detail);
        *error = "not JSON at " + position(text, at) + ": " + what;
        return false;
    } catch (const json::exception& e) {
        // JSON that this reader cannot hold, such as a number past the range of a double.
        std::string what = e.what();
        const size_t detail = what.find("] ");
        if (detail != std::string::npos) what = what.substr(detail + 2);
        *error = "cannot read: " + what;
        return false;
    }
    const json* events = &document;
    if (document.is_object() && document.contains("traceEvents")) {
        events = &document["traceEvents"];
    }
    if (!events->is_array()) {
        *error = "not a trace: expected an array of events or an object with \"traceEvents\"";
        return false;
    }
    for (const json& element : *events) {
        TraceEvent event;
        if (readEvent(element, &event)) {
            trace->events.push_back(std::move(event));
        } else {
            ++trace->notEvents;
        }
    }
    return true;
}

}  // namespace trace_summary
