// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>

#include "DescriptorCloser.h"
#include "transport/framing/RuntimeDir.h"
#include "transport/objects/Exports.h"
#include "transport/objects/Proxies.h"
#include "transport/pool/Server.h"

namespace android::hardware::details {

// One transport: the objects we export, the proxies of others' objects and our endpoint's
// server, with everything they share (among it the closer of what peers sent, which outlives the
// rest). It is handed to dispatch and calls; nothing below reaches one by itself, so that a
// process may hold more than one.
class Transport {
public:
    // runtimeDir: where the endpoints live. calls: what carries the proxies' transactions.
    // onFirstEndpoint: run once the transport starts listening, since it must be served then.
    Transport(RuntimeDirSource runtimeDir, ProxyCalls& calls, std::function<void()> onFirstEndpoint)
        : mServer(mExports, mCloser, std::move(runtimeDir), std::move(onFirstEndpoint)),
          mProxies(mServer, calls) {}
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    ExportTable& exports() { return mExports; }
    Server& server() { return mServer; }
    ProxyTable& proxies() { return mProxies; }

private:
    DescriptorCloser mCloser;
    ExportTable mExports;
    Server mServer;
    ProxyTable mProxies;
};

}  // namespace android::hardware::details
