// SPDX-License-Identifier: Apache-2.0
// Traces what its arguments say, as an instrumented process does: each begin and each end only
// while ATRACE_TAG_HAL is on, asked anew every time.
//   begin:NAME   opens a section
//   end          closes the innermost one
//   stray-end    calls atrace_end_body() whatever the tags
//   tags:MASK    sets ATRACE_TAGS and reports a property change
//   print-tags   prints the enabled tags, "tags=0x..."
//   pairs:N      N sections one after the other
//   threads:N:D  N threads, each nesting D sections named "t<thread>.<depth>"
#include <cutils/trace.h>
#include <stdio.h>
#include <stdlib.h>
#include <utils/misc.h>

#include <string>
#include <thread>
#include <vector>

namespace {

bool halTraceOn() {
    return (atrace_get_enabled_tags() & ATRACE_TAG_HAL) != 0;
}
void begin(const char* name) {
    if (halTraceOn()) atrace_begin_body(name);
}
void end() {
    if (halTraceOn()) atrace_end_body();
}

void nest(int thread, int depth, int level = 0) {
    if (level == depth) return;
    const std::string name = "t" + std::to_string(thread) + "." + std::to_string(level);
    begin(name.c_str());
    nest(thread, depth, level + 1);
    end();
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        if (command.rfind("begin:", 0) == 0) {
            begin(command.c_str() + 6);
        } else if (command == "end") {
            end();
        } else if (command == "stray-end") {
            atrace_end_body();
        } else if (command.rfind("tags:", 0) == 0) {
            setenv("ATRACE_TAGS", command.c_str() + 5, 1);
            android::report_sysprop_change();
        } else if (command == "print-tags") {
            printf("tags=0x%llx\n", static_cast<unsigned long long>(atrace_get_enabled_tags()));
        } else if (command.rfind("pairs:", 0) == 0) {
            for (int n = atoi(command.c_str() + 6); n > 0; --n) {
                begin("pair");
                end();
            }
        } else if (command.rfind("threads:", 0) == 0) {
            int count = 0, depth = 0;
            if (sscanf(command.c_str(), "threads:%d:%d", &count, &depth) != 2) return 2;
            std::vector<std::thread> threads;
            for (int t = 0; t < count; ++t) threads.emplace_back([t, depth] { nest(t, depth); });
            for (std::thread& thread : threads) thread.join();
        } else {
            fprintf(stderr, "unknown command %s\n", command.c_str());
            return 2;
        }
    }
    return 0;
}
