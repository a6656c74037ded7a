// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "TraceFile.h"

namespace trace_summary {

struct LabelStats {
    size_t count = 0;
    double medianUs = 0;
    double p99Us = 0;
};

// Pairs begins and ends per thread: an end closes the innermost section open on its pid and tid,
// whatever name it carries, as trace viewers do. The section's label is its begin's name.
class Summary {
public:
    void add(const TraceEvent& event);
    // Per label, sorted by label.
    std::map<std::string, LabelStats> stats() const;

    size_t unmatchedEnds() const { return mUnmatchedEnds; }
    // Sections begun and never ended (a process killed inside a call, or a cut trace).
    size_t openSections() const;

private:
    std::map<std::pair<int64_t, int64_t>, std::vector<std::pair<std::string, double>>> mOpen;
    std::map<std::string, std::vector<double>> mDurations;
    size_t mUnmatchedEnds = 0;
};

// The p-quantile (0..1) of sorted values, interpolating linearly between the closest ranks: the
// median of an even count is the mean of the middle two.
double quantile(const std::vector<double>& sorted, double p);

}  // namespace trace_summary
