// SPDX-License-Identifier: Apache-2.0
#include "support/RegistrationWaiter.h"

#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include <hidl/HidlBinderSupport.h>

namespace android::hardware::details {

using ::android::hidl::manager::V1_0::IServiceManager;
using ::android::hidl::manager::V1_0::IServiceNotification;
using Clock = std::chrono::steady_clock;

namespace {

// A manager that answers tells of registrations; one that is not up yet is looked for this often.
constexpr auto kManagerPoll = std::chrono::milliseconds(25);
// Also with a manager, look again now and then: a process whose only serving thread has not
// joined yet cannot hear the notification.
constexpr auto kRecheck = std::chrono::seconds(1);

}  // namespace

// One per (descriptor, instance) per process, registered once with each manager instance: the
// manager keeps a listener until this process dies, so a new one per wait would pile up there.
class RegistrationListener : public IServiceNotification {
public:
    static sp<RegistrationListener> forName(const std::string& descriptor,
                                            const std::string& instance) {
        static std::mutex* mutex = new std::mutex();
        static auto* listeners = new std::map<std::string, sp<RegistrationListener>>();
        std::lock_guard<std::mutex> lock(*mutex);
        sp<RegistrationListener>& listener = (*listeners)[descriptor + "/" + instance];
        if (listener == nullptr) listener = new RegistrationListener();
        return listener;
    }

    Return<void> onRegistration(const hidl_string& /*fqName*/, const hidl_string& /*name*/,
                                bool /*preexisting*/) override {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mCount;
        mChanged.notify_all();
        return Void();
    }

    uint64_t count() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCount;
    }

    void waitBeyond(uint64_t seen, Clock::time_point until) {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait_until(lock, until, [&] { return mCount != seen; });
    }

    // Registers with the manager on every wait: the manager keeps one entry per listener and
    // name, and a manager that restarted behind the same proxy must hear of this listener too.
    void registerWith(const sp<IServiceManager>& manager, const std::string& descriptor,
                      const std::string& instance) {
        (void)manager->registerForNotifications(descriptor, instance, this).isOk();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    uint64_t mCount = 0;
};

RegistrationWaiter::RegistrationWaiter(const std::string& descriptor, const std::string& instance)
    : mDescriptor(descriptor),
      mInstance(instance),
      mListener(RegistrationListener::forName(descriptor, instance)) {}

RegistrationWaiter::~RegistrationWaiter() = default;

uint64_t RegistrationWaiter::notifications() const {
    return mListener->count();
}

void RegistrationWaiter::wait(const sp<IServiceManager>& manager, uint64_t seen) {
    // A client may wait for hours: each reason is said once.
    const char* reason = manager != nullptr ? "not registered yet" : "no service manager runs";
    if (reason != mSaid) {
        fprintf(stderr, "Waiting for service %s/%s: %s\n", mDescriptor.c_str(), mInstance.c_str(),
                reason);
        mSaid = reason;
    }
    if (manager != nullptr) mListener->registerWith(manager, mDescriptor, mInstance);
    mListener->waitBeyond(seen, Clock::now() + (manager != nullptr ? kRecheck : kManagerPoll));
}

}  // namespace android::hardware::details
