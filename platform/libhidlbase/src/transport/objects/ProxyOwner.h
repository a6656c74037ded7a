// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Parcel.h>
#include <stdint.h>
#include <sys/types.h>
#include <utils/Errors.h>

#include <string>

namespace android::hardware {

class BpHwBinder;

namespace details {

// What carries the transactions of a transport's proxies: the calling thread's connections and
// its time limit belong to the layers above.
class ProxyCalls {
public:
    virtual status_t transact(const std::string& endpoint, uint64_t id, uint32_t code,
                              const Parcel& data, Parcel* reply, uint32_t flags) = 0;

protected:
    ~ProxyCalls() = default;
};

// What a proxy needs of the table that made it.
class ProxyOwner {
public:
    virtual ProxyCalls& calls() = 0;
    // From ~BpHwBinder.
    virtual void forget(BpHwBinder* proxy) = 0;
    // The process that listens on the proxy's endpoint, as its socket's credentials say; -1
    // when it cannot be reached.
    virtual pid_t hostPid(const BpHwBinder& proxy) = 0;

protected:
    ~ProxyOwner() = default;
};

}  // namespace details

}  // namespace android::hardware
