// trace-summary: per label of a trace file (JSON trace events, one a line, as ATRACE_FILE
// collects them from any number of processes), the count and the median and 99th-percentile
// durations of its sections.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iostream>
#include <string>

#include "Printable.h"
#include "Summary.h"
#include "TraceLine.h"

namespace {

using zorva_tools::printable;

constexpr char kUsage[] =
        "usage: trace-summary FILE\n"
        "\n"
        "Reads a trace of JSON events, one a line (as ATRACE_TAGS=0x800 ATRACE_FILE=FILE writes\n"
        "it, from any number of processes; FILE - is standard input), pairs each end with the\n"
        "innermost begin of its pid and thread, and prints per label the count of sections and\n"
        "their median and 99th-percentile durations in microseconds (interpolated between the\n"
        "closest ranks). Lines that are not events, ends without a begin and sections never\n"
        "ended are counted on standard error.\n"
        "\n"
        "Exit status: 0 when the file was read, 2 when it could not be.\n";

void report(const trace_summary::Summary& summary) {
    const auto stats = summary.stats();
    size_t width = strlen("label");
    for (const auto& entry : stats) width = std::max(width, printable(entry.first).size());
    printf("%-*s %8s %12s %12s\n", static_cast<int>(width), "label", "count", "median_us",
           "p99_us");
    for (const auto& [label, s] : stats) {
        printf("%-*s %8zu %12.1f %12.1f\n", static_cast<int>(width), printable(label).c_str(),
               s.count, s.medianUs, s.p99Us);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        fputs("trace-summary: expected one FILE (see trace-summary --help)\n", stderr);
        return 2;
    }
    std::ifstream file;
    const bool fromStdin = strcmp(argv[1], "-") == 0;
    if (!fromStdin) {
        file.open(argv[1]);
        if (!file) {
            fprintf(stderr, "trace-summary: cannot open %s: %s\n", argv[1], strerror(errno));
            return 2;
        }
    }
    std::istream& in = fromStdin ? std::cin : file;

    trace_summary::Summary summary;
    size_t unreadable = 0;
    for (std::string line; std::getline(in, line);) {
        // The array's brackets and blank lines carry no event.
        if (line == "[" || line == "]" || line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        const auto event = trace_summary::parseTraceLine(line);
        if (event) {
            summary.add(*event);
        } else {
            ++unreadable;
        }
    }
    if (in.bad()) {
        fprintf(stderr, "trace-summary: cannot read %s\n", argv[1]);
        return 2;
    }
    report(summary);
    if (unreadable + summary.unmatchedEnds() + summary.openSections() > 0) {
        fprintf(stderr,
                "trace-summary: %zu lines not events, %zu ends without a begin, %zu sections "
                "never ended\n",
                unreadable, summary.unmatchedEnds(), summary.openSections());
    }
    return 0;
}
