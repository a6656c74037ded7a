// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <string>

#include "UniqueFd.h"

// A second process that connects on the fuzzer's behalf, so that a victim meets peers of two
// pids: it connects where it is told and hands the connection over (SCM_RIGHTS), and the
// kernel keeps naming it the connection's peer (SO_PEERCRED). Started before any thread, it
// ends when the fuzzer does.
namespace zorva_fuzz {

class OtherProcess {
public:
    OtherProcess();
    pid_t pid() const { return mPid; }
    // A connection it made to the endpoint of the fuzzer's runtime directory; not open when it
    // could not connect.
    android::hardware::details::UniqueFd connect(const std::string& endpoint);

private:
    pid_t mPid;
    android::hardware::details::UniqueFd mControl;
};

// The pid of a process that has ended and been reaped.
pid_t gonePid();

}  // namespace zorva_fuzz
