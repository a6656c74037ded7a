// SPDX-License-Identifier: Apache-2.0
#include "CallTimer.h"

#include <utility>
#include <vector>

namespace zorva_profiler {

namespace {

thread_local std::vector<std::pair<std::string, int64_t>> tOpen;

}  // namespace

// A full stack gives up its front entry, the longest open, so it holds at most kMaxOpen calls.
void CallTimer::enter(const std::string& key, int64_t nowNs) {
    if (tOpen.size() >= kMaxOpen) tOpen.erase(tOpen.begin());
    tOpen.emplace_back(key, nowNs);
}

int64_t CallTimer::exit(const std::string& key, int64_t nowNs) {
    for (auto it = tOpen.rbegin(); it != tOpen.rend(); ++it) {
        if (it->first != key) continue;
        const int64_t duration = nowNs - it->second;
        // base() sits one element past a reverse iterator, hence the next(). Entries above this
        // one stay open.
        tOpen.erase(std::next(it).base());
        return duration;
    }
    return -1;
}

}  // namespace zorva_profiler
