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

private:
    IPCThreadState() = default;
};

}  // namespace android::hardware
