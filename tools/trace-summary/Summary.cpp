// SPDX-License-Identifier: Apache-2.0
#include "Summary.h"

#include <math.h>

#include <algorithm>

namespace trace_summary {

void Summary::add(const TraceEvent& event) {
    // operator[] makes an empty stack for a thread first seen here, whatever the phase;
    // openSections() counts it as 0.
    auto& open = mOpen[{event.pid, event.tid}];
    if (event.phase == "B") {
        open.emplace_back(event.name, event.ts);
    } else if (event.phase == "E") {
        if (open.empty()) {
            ++mUnmatchedEnds;
            return;
        }
        // The begin supplies both label and start, so it is read before the pop.
        mDurations[open.back().first].push_back(event.ts - open.back().second);
        open.pop_back();
    }
}

std::map<std::string, LabelStats> Summary::stats() const {
    std::map<std::string, LabelStats> result;
    for (const auto& [label, durations] : mDurations) {
        // Sorts a copy: this method is const and quantile() needs ascending values.
        std::vector<double> sorted = durations;
        std::sort(sorted.begin(), sorted.end());
        result[label] = {sorted.size(), quantile(sorted, 0.5), quantile(sorted, 0.99)};
    }
    return result;
}

size_t Summary::openSections() const {
    size_t count = 0;
    for (const auto& entry : mOpen) count += entry.second.size();
    return count;
}

double quantile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    // For four values and p 0.5 the position is 1.5: low 1, high 2, halfway between. At p 1 low is
    // the last index and min() keeps high there.
    const double position = p * static_cast<double>(sorted.size() - 1);
    const size_t low = static_cast<size_t>(floor(position));
    const size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (sorted[high] - sorted[low]) * (position - static_cast<double>(low));
}

}  // namespace trace_summary
