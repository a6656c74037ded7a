// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

namespace android::hardware {

// The calling thread's view of the transport.
class IPCThreadState {
public:
    static IPCThreadState* self();

    // The process behind the transaction this thread is serving (SO_PEERCRED of its
    // connection); our own outside a call.
    pid_t getCallingPid() const;
    uid_t getCallingUid() const;
    // No security contexts on this host.
    const char* getCallingSid() const;

    // Serves transactions on this thread for good.
    void joinThreadPool(bool isMain = true);

    // Host only: outgoing calls of this thread wait at most ms for their reply (and for room in
    // the peer's socket) and then fail with TIMED_OUT; ms < 0 waits without a limit, the
    // default. A server that calls its clients, such as the service manager, sets it so that a
    // stopped peer holds up only the request that called it.
    void setCallTimeout(int ms);
    int getCallTimeout() const;
    // Host only: closes the connections this thread keeps to the processes it called (not
    // while one of its calls is in progress). A server that calls many peers now and then, such
    // as the service manager, keeps no descriptor for them between requests.
    void closeOutgoingConnections();

private:
    IPCThreadState() = default;
};

}  // namespace android::hardware
