// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <string>

namespace zorva_profiler {

// Pairs the entry and exit of a call on the calling thread. Calls nest (a server call made from
// inside a client call's callback), so each thread keeps a stack of open calls; an exit closes
// the innermost open call of the same side and method. An entry whose exit never comes (a call
// that failed in the transport reports no exit) is dropped once the stack is deep.
class CallTimer {
public:
    static void enter(const std::string& key, int64_t nowNs);
    // The call's duration in nanoseconds, or -1 when no entry of key is open on this thread.
    static int64_t exit(const std::string& key, int64_t nowNs);

    // Deeper than any real nesting of calls on one thread.
    static constexpr size_t kMaxOpen = 64;
};

}  // namespace zorva_profiler
