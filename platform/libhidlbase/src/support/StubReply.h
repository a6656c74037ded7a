// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <optional>

#include <hidl/Status.h>
#include <hwbinder/Parcel.h>
#include <log/log.h>

namespace android::hardware::details {

// Writes the Status of a served call: the start of every two-way reply.
status_t writeStatusReply(const return_status& ret, Parcel* reply);

// Writes the reply of a served call that answers a value: the Status, then (when OK) the value.
template <typename T, typename Writer>
status_t writeResultReply(const Return<T>& ret, Parcel* reply, Writer writer) {
    status_t err = writeStatusReply(ret, reply);
    if (err != OK || !ret.isOk()) return err;
    return writer(reply, static_cast<T>(ret));
}

// Collects what a served implementation hands its result callback, then writes the reply. An
// implementation must call the callback exactly once when it succeeds: anything else is a bug
// of this process, not of the caller.
template <typename T>
class StubReply {
public:
    explicit StubReply(const char* method) : mMethod(method) {}

    std::function<void(const T&)> callback() {
        return [this](const T& value) {
            LOG_ALWAYS_FATAL_IF(mValue.has_value(), "%s: the result callback ran twice", mMethod);
            mValue.emplace(value);
        };
    }

    template <typename Writer>
    status_t send(const Return<void>& ret, Parcel* reply, Writer writer) {
        status_t err = writeStatusReply(ret, reply);
        if (err != OK || !ret.isOk()) return err;
        LOG_ALWAYS_FATAL_IF(!mValue.has_value(), "%s: the result callback never ran", mMethod);
        return writer(reply, *mValue);
    }

private:
    const char* mMethod;
    std::optional<T> mValue;
};

}  // namespace android::hardware::details
