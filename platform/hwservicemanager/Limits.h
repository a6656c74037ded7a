// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

// What one manager holds for all its callers, so that no caller can make it grow without bound,
// and what it grants one caller process, so that one at its quota leaves the others served.
namespace android::hidl::manager::implementation {

// Interface and instance names, in bytes.
constexpr size_t kMaxNameLength = 256;
// Descriptors in one service's interface chain.
constexpr size_t kMaxChainLength = 64;
// (interface, instance) registrations, and listeners waiting for registrations: in all, and
// what one process may hold of them.
constexpr size_t kMaxRegistrations = 4096;
constexpr size_t kMaxListeners = 4096;
constexpr size_t kMaxRegistrationsPerProcess = 256;
constexpr size_t kMaxListenersPerProcess = 256;

// Every call the manager makes to another process (a registrant's interfaceChain, the acquire of
// a looked-up service on its way to the caller, a notification, a ping of a holder) gives up
// after this long. A silent or stopped peer costs the one request that called it this much; a
// holder that does not answer a ping within it counts as gone.
constexpr int kCallDeadlineMs = 1000;

// Threads left for requests that call nobody (lists, and those waiting to start): a request
// that calls another process holds its thread while it waits, so the manager starts another
// whenever fewer than this many would be left.
constexpr size_t kServingThreads = 4;
// Requests that call another process, pending at once: in all, and from one process. Beyond
// them a request that would call out is refused at once; the threads started for them stay.
constexpr size_t kMaxCallingRequests = 64;
constexpr size_t kMaxCallingRequestsPerProcess = 8;

}  // namespace android::hidl::manager::implementation
