// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

#include <atomic>
#include <functional>
#include <memory>

#include <android/hardware/zorva/1.0/IZorva.h>
#include <hidl/HidlInternal.h>
#include <hidl/TaskRunner.h>

namespace android::hardware::zorva::V1_0 {

// The same-process wrapper: forwards every call to a local implementation, traced and
// instrumented; the one-way call runs on a bounded queue.
struct BsZorva : IZorva, ::android::hardware::details::HidlInstrumentor {
    explicit BsZorva(const sp<IZorva> impl);

    typedef IZorva Pure;

    // Queues a one-way call. Refused with EX_TRANSACTION_FAILED and a message that says why: an
    // empty task, a full queue, or no thread to run the queue.
    Return<void> addOnewayTask(std::function<void(void)> task);

    Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
    Return<void> debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) override;
    Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
    Return<void> getHashChain(getHashChain_cb _hidl_cb) override;
    Return<void> setHALInstrumentation() override;
    Return<bool> linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie) override;
    Return<void> ping() override;
    Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb) override;
    Return<void> notifySyspropsChanged() override;
    Return<bool> unlinkToDeath(const sp<hidl_death_recipient>& recipient) override;

    Return<void> SetAppFlag(const hidl_string& name, const hidl_handle& fd) override;
    Return<void> GetAppFlag(const hidl_string& name, GetAppFlag_cb _hidl_cb) override;

private:
    const sp<IZorva> mWrappedImpl;
    ::android::hardware::details::TaskRunner mOnewayRunner;
    // Tasks queued and not yet started; shared with them, since they outlive the wrapper.
    const std::shared_ptr<std::atomic<size_t>> mOnewayWaiting;
};

}  // namespace android::hardware::zorva::V1_0
