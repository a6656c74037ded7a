// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace android::hardware::details {

class Connection;

// A transaction this thread is serving, innermost last.
struct CallFrame {
    Connection* connection;
    pid_t pid;
    uid_t uid;
    bool replied;  // once replied, the caller no longer waits on the connection
};

std::vector<CallFrame>& callStack();

// The connection of the innermost transaction we serve from that endpoint whose caller still
// waits on it: a call back into that process must travel there, or it would wait for a thread
// the caller does not have.
Connection* nestedRoute(const std::string& endpoint);

}  // namespace android::hardware::details
