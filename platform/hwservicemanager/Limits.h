#pragma once

#include <stddef.h>

// What one manager holds for all its callers, so that no caller can make it grow without bound.
namespace android::hidl::manager::implementation {

// Interface and instance names, in bytes.
constexpr size_t kMaxNameLength = 256;
// Descriptors in one service's interface chain.
constexpr size_t kMaxChainLength = 64;
// (interface, instance) registrations, and listeners waiting for registrations.
constexpr size_t kMaxRegistrations = 4096;
constexpr size_t kMaxListeners = 4096;

// Threads serving callers: a registrant that is slow to answer the manager's call back into it
// holds one of them, not the manager.
constexpr size_t kServingThreads = 4;

}  // namespace android::hidl::manager::implementation
