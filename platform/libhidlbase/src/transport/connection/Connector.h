// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <utils/Errors.h>

#include <memory>
#include <string>

#include "Connection.h"

namespace android::hardware::details {

// Opens a connection to another endpoint, telling it ours: what the proxy table needs of the
// server, which sits above it.
class Connector {
public:
    virtual status_t connect(const std::string& endpoint, std::unique_ptr<Connection>* out) = 0;

protected:
    ~Connector() = default;
};

}  // namespace android::hardware::details
