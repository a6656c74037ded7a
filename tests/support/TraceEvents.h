// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Reads trace files as standard JSON tools do: the whole file must be one JSON array, and each
// element an event of exactly the members the trace writer puts in.
namespace testsupport {

struct TraceEvent {
    std::string name;
    std::string phase;
    int64_t pid = 0;
    int64_t tid = 0;
    int64_t ts = 0;
};

// The events of a trace file; false with a reason when the file is not a complete JSON array of
// such events.
inline bool readTraceFile(const std::string& path, std::vector<TraceEvent>* events,
                          std::string* error) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
    if (document.is_discarded() || !document.is_array()) {
        *error = "not a JSON array: " + text.str();
        return false;
    }
    for (const nlohmann::json& e : document) {
        const auto member = [&e](const char* key, bool (nlohmann::json::*is)() const) {
            return e.contains(key) && (e.at(key).*is)();
        };
        const bool isEvent = e.is_object() && e.size() == 5 &&
                             member("name", &nlohmann::json::is_string) &&
                             member("ph", &nlohmann::json::is_string) &&
                             member("pid", &nlohmann::json::is_number_integer) &&
                             member("tid", &nlohmann::json::is_number_integer) &&
                             member("ts", &nlohmann::json::is_number_integer);
        if (!isEvent) {
            *error = "not an event: " + e.dump();
            return false;
        }
        events->push_back(
                TraceEvent{e.at("name"), e.at("ph"), e.at("pid"), e.at("tid"), e.at("ts")});
    }
    return true;
}

}  // namespace testsupport
