// SPDX-License-Identifier: Apache-2.0
#include <android/hardware/zorva/1.0/BsZorva.h>

#include "CallPoints.h"

namespace android::hardware::zorva::V1_0 {

using details::CallPoint;
using details::HidlInstrumentor;

namespace {

constexpr size_t kOnewayQueueLimit = 3000;

constexpr CallPoint base(const char* label, const char* method) {
    return {label, details::kBasePackage, details::kBaseInterface, method};
}

constexpr CallPoint kInterfaceChain =
        base("HIDL::IZorva::interfaceChain::passthrough", "interfaceChain");
constexpr CallPoint kDebug = base("HIDL::IZorva::debug::passthrough", "debug");
constexpr CallPoint kInterfaceDescriptor =
        base("HIDL::IZorva::interfaceDescriptor::passthrough", "interfaceDescriptor");
constexpr CallPoint kGetHashChain = base("HIDL::IZorva::getHashChain::passthrough", "getHashChain");
constexpr CallPoint kLinkToDeath = base("HIDL::IZorva::linkToDeath::passthrough", "linkToDeath");
constexpr CallPoint kPing = base("HIDL::IZorva::ping::passthrough", "ping");
constexpr CallPoint kGetDebugInfo = base("HIDL::IZorva::getDebugInfo::passthrough", "getDebugInfo");
constexpr CallPoint kNotifySyspropsChanged =
        base("HIDL::IZorva::notifySyspropsChanged::passthrough", "notifySyspropsChanged");
constexpr CallPoint kUnlinkToDeath =
        base("HIDL::IZorva::unlinkToDeath::passthrough", "unlinkToDeath");
constexpr CallPoint kSetAppFlag =
        details::ownMethod("HIDL::IZorva::SetAppFlag::passthrough", "SetAppFlag");
constexpr CallPoint kGetAppFlag =
        details::ownMethod("HIDL::IZorva::GetAppFlag::passthrough", "GetAppFlag");

// The flag is read at entry and again at exit: the two readings are independent here.
template <typename... Args>
void enter(const HidlInstrumentor& self, const CallPoint& point, const Args*... args) {
    details::traceBegin(point.label);
    details::sendBatch(self.isInstrumentationEnabled(), self.getInstrumentationCallbacks(),
                       HidlInstrumentor::PASSTHROUGH_ENTRY, point, args...);
}

template <typename... Args>
void leave(const HidlInstrumentor& self, const CallPoint& point, const Args*... args) {
    details::traceEnd();
    details::sendBatch(self.isInstrumentationEnabled(), self.getInstrumentationCallbacks(),
                       HidlInstrumentor::PASSTHROUGH_EXIT, point, args...);
}

// A method that answers through a callback: the exit points run inside the forwarding callback,
// before the caller's; a callback the implementation never calls leaves them unrun.
template <typename Result, typename Callback>
auto forwardTo(const HidlInstrumentor& self, const CallPoint& point, const Callback& cb) {
    return [&self, &point, &cb](const Result& result) {
        leave(self, point, &result);
        cb(result);
    };
}

// A method that answers a bool: the value is read for the exit batch only when the call worked,
// since reading the value of a failed call would end the process instead of passing it on.
Return<bool> leaveWithBool(const HidlInstrumentor& self, const CallPoint& point, Return<bool> ret) {
    const bool value = ret.isOk() && static_cast<bool>(ret);
    leave(self, point, &value);
    return ret;
}

Status onewayRefusal(const char* what) {
    return Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED, what);
}

}  // namespace

BsZorva::BsZorva(const sp<IZorva> impl)
    : HidlInstrumentor(details::kPackageVersioned, details::kInterface),
      mWrappedImpl(impl),
      mOnewayWaiting(std::make_shared<std::atomic<size_t>>(0)) {
    mOnewayRunner.start(kOnewayQueueLimit);
}

Return<void> BsZorva::addOnewayTask(std::function<void(void)> task) {
    if (!task) return onewayRefusal("Passthrough oneway function is empty.");
    // Counted before the push and no longer once it starts, so that the count is never below
    // the tasks that wait: a refusal with fewer than the limit counted had another cause.
    const size_t waiting = mOnewayWaiting->fetch_add(1);
    if (mOnewayRunner.push([counted = mOnewayWaiting, task = std::move(task)] {
            counted->fetch_sub(1);
            task();
        })) {
        return Status();
    }
    mOnewayWaiting->fetch_sub(1);
    if (waiting >= kOnewayQueueLimit) {
        return onewayRefusal("Passthrough oneway function queue exceeds maximum size.");
    }
    return onewayRefusal("Passthrough oneway function queue has no thread to run it.");
}

Return<void> BsZorva::interfaceChain(interfaceChain_cb _hidl_cb) {
    enter(*this, kInterfaceChain);
    return mWrappedImpl->interfaceChain(
            forwardTo<hidl_vec<hidl_string>>(*this, kInterfaceChain, _hidl_cb));
}

Return<void> BsZorva::debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) {
    enter(*this, kDebug, &fd, &options);
    Return<void> ret = mWrappedImpl->debug(fd, options);
    leave(*this, kDebug);
    return ret;
}

Return<void> BsZorva::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    enter(*this, kInterfaceDescriptor);
    return mWrappedImpl->interfaceDescriptor(
            forwardTo<hidl_string>(*this, kInterfaceDescriptor, _hidl_cb));
}

Return<void> BsZorva::getHashChain(getHashChain_cb _hidl_cb) {
    enter(*this, kGetHashChain);
    return mWrappedImpl->getHashChain(
            forwardTo<hidl_vec<hidl_array<uint8_t, 32>>>(*this, kGetHashChain, _hidl_cb));
}

Return<void> BsZorva::setHALInstrumentation() {
    configureInstrumentation(true);
    return Void();
}

Return<bool> BsZorva::linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie) {
    const uint64_t cookieCopy = cookie;
    enter(*this, kLinkToDeath, &recipient, &cookieCopy);
    return leaveWithBool(*this, kLinkToDeath, mWrappedImpl->linkToDeath(recipient, cookie));
}

Return<void> BsZorva::ping() {
    enter(*this, kPing);
    Return<void> ret = mWrappedImpl->ping();
    leave(*this, kPing);
    return ret;
}

Return<void> BsZorva::getDebugInfo(getDebugInfo_cb _hidl_cb) {
    enter(*this, kGetDebugInfo);
    return mWrappedImpl->getDebugInfo(
            forwardTo<::android::hidl::base::V1_0::DebugInfo>(*this, kGetDebugInfo, _hidl_cb));
}

Return<void> BsZorva::notifySyspropsChanged() {
    enter(*this, kNotifySyspropsChanged);
    // The task keeps its own reference and copies: it may run after this wrapper is gone.
    return addOnewayTask([impl = mWrappedImpl, enabled = isInstrumentationEnabled(),
                          callbacks = getInstrumentationCallbacks()] {
        (void)impl->notifySyspropsChanged().isOk();
        details::traceEnd();
        details::sendBatch(enabled, callbacks, HidlInstrumentor::PASSTHROUGH_EXIT,
                           kNotifySyspropsChanged);
    });
}

Return<bool> BsZorva::unlinkToDeath(const sp<hidl_death_recipient>& recipient) {
    enter(*this, kUnlinkToDeath, &recipient);
    return leaveWithBool(*this, kUnlinkToDeath, mWrappedImpl->unlinkToDeath(recipient));
}

Return<void> BsZorva::SetAppFlag(const hidl_string& name, const hidl_handle& fd) {
    enter(*this, kSetAppFlag, &name, &fd);
    Return<void> ret = mWrappedImpl->SetAppFlag(name, fd);
    leave(*this, kSetAppFlag);
    return ret;
}

Return<void> BsZorva::GetAppFlag(const hidl_string& name, GetAppFlag_cb _hidl_cb) {
    enter(*this, kGetAppFlag, &name);
    return mWrappedImpl->GetAppFlag(name, [this, &_hidl_cb](int32_t result, const hidl_handle& fd) {
        leave(*this, kGetAppFlag, &result, &fd);
        _hidl_cb(result, fd);
    });
}

}  // namespace android::hardware::zorva::V1_0
