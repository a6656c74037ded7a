// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <new>

// When armed (>= 0), the allocation through operator new that many allocations from now throws
// std::bad_alloc, in the test binary and the libraries it loads; -1 disarms it.
extern int gAllocationsBeforeFailure;
