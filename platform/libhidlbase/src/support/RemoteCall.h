// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <functional>

#include <hidl/HidlInternal.h>
#include <hidl/Status.h>
#include <hwbinder/IInterface.h>
#include <hwbinder/Parcel.h>

namespace android::hardware::details {

// Which method a call is, for instrumentation callbacks.
struct MethodName {
    const char* package;  // without version, e.g. "android.hidl.base"
    const char* version;
    const char* interface;
    const char* method;
};

// Tells the instrumentor's callbacks of an event of the method, when instrumentation is on.
void instrument(const HidlInstrumentor& instrumentor, HidlInstrumentor::InstrumentationEvent event,
                const MethodName& name);

// One call of a proxy: the request is the interface token and what writeArgs adds; a two-way
// call's reply is a Status and then what readResults takes (which runs only after an OK
// Status). Any failure to write, send or read answers an EX_TRANSACTION_FAILED status; a failed
// Status from the peer is answered as it came.
Status callRemote(IInterface* self, const HidlInstrumentor& instrumentor, const MethodName& name,
                  uint32_t code, const char* token, uint32_t flags,
                  const std::function<status_t(Parcel*)>& writeArgs,
                  const std::function<status_t(const Parcel&)>& readResults);

}  // namespace android::hardware::details
