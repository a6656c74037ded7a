// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <string>

#include <android/hidl/manager/1.0/IServiceManager.h>

namespace android::hardware::details {

class RegistrationListener;

// Waits for a registration of (descriptor, instance): woken by the manager's notification, or
// by polling while no manager runs. Says on stderr what it waits for and why, once, and again
// only when the reason changes.
class RegistrationWaiter {
public:
    RegistrationWaiter(const std::string& descriptor, const std::string& instance);
    ~RegistrationWaiter();

    // How many registrations of the name this process has heard of so far.
    uint64_t notifications() const;

    // Returns once a registration beyond `seen` is heard of, or after a while: a manager that
    // is new to this process gets the listener first; with no manager it polls.
    void wait(const sp<::android::hidl::manager::V1_0::IServiceManager>& manager, uint64_t seen);

private:
    const std::string mDescriptor;
    const std::string mInstance;
    sp<RegistrationListener> mListener;
    const char* mSaid = nullptr;  // the reason last said
};

}  // namespace android::hardware::details
