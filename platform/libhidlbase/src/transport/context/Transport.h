// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>

#include "Exports.h"
#include "Proxies.h"
#include "Server.h"
#include "transport/connection/MessageSink.h"

namespace android::hardware::details {

// One transport: the objects we export, the proxies of others' objects and our endpoint's
// server. It is handed to dispatch and calls; nothing below reaches one by itself.
class Transport {
public:
    // onFirstEndpoint: run once the process starts listening, since it must be served then.
    explicit Transport(std::function<void()> onFirstEndpoint)
        : mServer(mExports, std::move(onFirstEndpoint)), mProxies(mServer) {}
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    ExportTable& exports() { return mExports; }
    Server& server() { return mServer; }
    ProxyTable& proxies() { return mProxies; }

    // Who handles what arrives; set once, before the first call or serving thread.
    void setSink(MessageSink* sink) { mSink = sink; }
    MessageSink& sink() { return *mSink; }

    // Serves for good on the calling thread; oneThread: the pool has no other thread.
    [[noreturn]] void serve(bool oneThread) { mServer.loop(*mSink, oneThread); }

private:
    ExportTable mExports;
    Server mServer;
    ProxyTable mProxies;
    MessageSink* mSink = nullptr;
};

}  // namespace android::hardware::details
