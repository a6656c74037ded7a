// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <mutex>
#include <vector>

#include <android/hardware/zorva/1.0/IZorva.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlInternal.h>
#include <hwbinder/IInterface.h>

namespace android::hardware::zorva::V1_0 {

// The client proxy: answers every IZorva call by a transaction on the remote object's binder.
struct BpHwZorva : public ::android::hardware::BpInterface<IZorva>,
                   public ::android::hardware::details::HidlInstrumentor {
    explicit BpHwZorva(const sp<::android::hardware::IBinder>& _hidl_impl);
    ~BpHwZorva() override;

    typedef IZorva Pure;

    // Overrides the false that IZorva answers, so code holding only an sp<IZorva> can tell a proxy
    // from an object in its own process.
    bool isRemote() const override { return true; }

    // The work of the two own methods, shared with proxies that carry IZorva on another binder.
    static Return<void> _hidl_SetAppFlag(
            ::android::hardware::IInterface* _hidl_this,
            ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
            const hidl_string& name, const hidl_handle& fd);
    // The interface and the instrumentor come as two pointers because they are separate bases of a
    // proxy, so another proxy class can pass its own pair. By IZorva's contract the handle given
    // to _hidl_cb is valid only during the callback: clone it to keep it.
    static Return<void> _hidl_GetAppFlag(
            ::android::hardware::IInterface* _hidl_this,
            ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
            const hidl_string& name, GetAppFlag_cb _hidl_cb);

    Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
    Return<void> debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) override;
    Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
    Return<void> getHashChain(getHashChain_cb _hidl_cb) override;
    Return<void> setHALInstrumentation() override;
    // IBase's own answer keeps nothing; a proxy has state for its links, in mDeathRecipients.
    Return<bool> linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie) override;
    Return<void> ping() override;
    Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb) override;
    Return<void> notifySyspropsChanged() override;
    Return<bool> unlinkToDeath(const sp<hidl_death_recipient>& recipient) override;

    Return<void> SetAppFlag(const hidl_string& name, const hidl_handle& fd) override;
    Return<void> GetAppFlag(const hidl_string& name, GetAppFlag_cb _hidl_cb) override;

protected:
    // RefBase calls this when the last strong reference goes, before the destructor, so the
    // members below are still usable here.
    void onLastStrongRef(const void* id) override;

private:
    // Guards mDeathRecipients, since threads sharing one proxy may link and unlink at the same
    // time.
    std::mutex mDeathRecipientsLock;
    // Strong references: a binder keeps only a weak one to a death recipient, which would
    // otherwise vanish before it could be told.
    std::vector<sp<::android::hardware::hidl_binder_death_recipient>> mDeathRecipients;
};

}  // namespace android::hardware::zorva::V1_0
