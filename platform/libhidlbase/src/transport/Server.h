#pragma once

#include <hwbinder/Binder.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Connection.h"

namespace android::hardware::details {

// This process's endpoint: the listening socket, the connections accepted on it, and the
// event loop that serving threads share (one-shot events, so each connection is served by
// one thread at a time).
class Server {
public:
    static Server& instance();

    // Empty until the process exports an object (or serves as the manager).
    std::string endpointName();
    // Compares without copying the name, for checks made on every call.
    bool hasEndpointName(const std::string& name);
    // Starts listening as "p<pid>-<random>" unless already listening.
    status_t ensureEndpoint();
    // Listens on the manager's well-known endpoint and serves object as object 0.
    status_t becomeManager(const sp<BHwBinder>& object);

    // Serves for good on the calling thread.
    [[noreturn]] void loop();

private:
    Server();
    status_t listenLocked(const std::string& name);
    void acceptPending();
    void serve(uint64_t serial);
    // Reads and handles what one event brought; false when the connection must go.
    bool serveOne(Connection* connection);
    void rearm(Connection* connection);
    void close(uint64_t serial);

    std::mutex mLock;
    std::string mName;
    UniqueFd mListener;
    UniqueFd mEpoll;
    std::map<uint64_t, std::unique_ptr<Connection>> mConnections;
};

}  // namespace android::hardware::details
