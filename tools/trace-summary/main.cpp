// SPDX-License-Identifier: Apache-2.0
// trace-summary: per label of a trace file (a JSON array of trace events, as ATRACE_FILE collects
// them from any number of processes), the count and the median and 99th-percentile durations of
// its sections.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Printable.h"
#include "Summary.h"
#include "TraceFile.h"

namespace {

// The exit statuses listed here are the values main() and usageError() return, so they change
// together.
constexpr char kUsage[] =
        "usage: trace-summary [--] FILE\n"
        "\n"
        "Reads a trace of JSON events (as ATRACE_TAGS=0x800 ATRACE_FILE=FILE writes it, from any\n"
        "number of processes; FILE - is standard input), pairs each end with the innermost\n"
        "begin of its pid and thread, and prints per label the count of sections and their\n"
        "median and 99th-percentile durations in microseconds (interpolated between the\n"
        "closest ranks). Elements that are not events, ends without a begin and sections never\n"
        "ended are counted on standard error. A file that is not JSON is refused with the line\n"
        "and column where it stops being JSON. A FILE whose name starts with - follows --.\n"
        "\n"
        "Environment: none.\n"
        "\n"
        "Exit status: 0 when the trace was read, 1 when it could not be read or is not JSON,\n"
        "2 on a usage error.\n";

// Prints the table on standard output, one row per label in label order; with no finished sections
// only the header appears.
void report(const trace_summary::Summary& summary) {
    const auto stats = summary.stats();
    // The column is as wide as the longest printable() form, the same form the rows print, and at
    // least as wide as its heading.
    size_t width = strlen("label");
    for (const auto& entry : stats) width = std::max(width, printable(entry.first).size());
    printf("%-*s %8s %12s %12s\n", static_cast<int>(width), "label", "count", "median_us",
           "p99_us");
    for (const auto& [label, s] : stats) {
        printf("%-*s %8zu %12.1f %12.1f\n", static_cast<int>(width), printable(label).c_str(),
               s.count, s.medianUs, s.p99Us);
    }
}

// Returns the exit status so that main() can report and leave in one statement.
int usageError(const std::string& message) {
    fprintf(stderr, "trace-summary: %s (see trace-summary --help)\n", message.c_str());
    return 2;
}

}  // namespace

// Runs in stages: sort out the words, read the whole input, parse it, pair the events, print.
// Errors found before the pairing return early, so they leave no partial table.
int main(int argc, char** argv) {
    std::vector<const char*> files;
    bool optionsDone = false;  // after "--", a FILE may start with "-"
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        // Words are handled left to right, so --help after an extra FILE still prints the usage,
        // while an unknown option before it wins.
        if (!optionsDone && (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0)) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (!optionsDone && strcmp(word, "--") == 0) {
            optionsDone = true;
        } else if (!optionsDone && word[0] == '-' && word[1] != '\0') {
            // The test above lets a lone "-" through as a FILE, since it has no second character.
            return usageError("unknown option " + printable(word));
        } else {
            files.push_back(word);
        }
    }
    if (files.size() != 1) return usageError(files.empty() ? "missing FILE" : "expected one FILE");
    const char* path = files[0];
    std::ifstream file;
    const bool fromStdin = strcmp(path, "-") == 0;
    if (!fromStdin) {
        file.open(path);
        if (!file) {
            fprintf(stderr, "trace-summary: cannot open %s: %s\n", printable(path).c_str(),
                    strerror(errno));
            return 1;
        }
    }
    std::istream& in = fromStdin ? std::cin : file;
    // The parser takes one string, so the whole input is held in memory.
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        fprintf(stderr, "trace-summary: cannot read %s\n", printable(path).c_str());
        return 1;
    }

    trace_summary::Trace trace;
    std::string error;
    if (!trace_summary::parseTrace(text.str(), &trace, &error)) {
        fprintf(stderr, "trace-summary: %s: %s\n", printable(path).c_str(),
                printable(error).c_str());
        return 1;
    }
    trace_summary::Summary summary;
    // Order matters: an end closes whatever begin its thread opened last, so events go in as the
    // file lists them.
    for (const trace_summary::TraceEvent& event : trace.events) summary.add(event);
    report(summary);
    // These counts do not change the exit status, and standard error keeps them out of a
    // redirected table.
    if (trace.notEvents + summary.unmatchedEnds() + summary.openSections() > 0) {
        fprintf(stderr,
                "trace-summary: %zu elements not events, %zu ends without a begin, %zu sections "
                "never ended\n",
                trace.notEvents, summary.unmatchedEnds(), summary.openSections());
    }
    return 0;
}
