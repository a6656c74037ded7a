// SPDX-License-Identifier: Apache-2.0
#pragma once

// What differs between a device, where init runs the service, and the host, where the test's own
// harness runs it. A build links exactly one of DeviceTarget.cpp and HostTarget.cpp.
#include <sys/types.h>

#include <string>
#include <vector>

namespace zorva_vts {

// The instances of IZorva that the device declares.
std::vector<std::string> instanceNames();

// Starts another copy of the service program, its standard output discarded: its pid, or -1.
pid_t startServiceProgram();

// Starts this test program again with the arguments: its pid, or -1.
pid_t startSelf(const std::vector<std::string>& args);

// Brings the service back after a second program took over its registration and has gone.
void restoreService();

// Whether the service manager is ours, which refuses a second live registration of an instance;
// a device's own manager may let the newcomer replace the holder instead.
bool managerRefusesSecondRegistration();

}  // namespace zorva_vts
