// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hardware/zorva/1.0/IZorva.h>
#include <android/hidl/base/1.0/BnHwBase.h>
#include <hwbinder/Parcel.h>

namespace android::hardware::zorva::V1_0 {

// The server stub: gives a local IZorva a binder and serves its transactions; codes it does not
// own go to BnHwBase.
struct BnHwZorva : public ::android::hidl::base::V1_0::BnHwBase {
    explicit BnHwZorva(const sp<IZorva>& _hidl_impl);
    ~BnHwZorva() override;

    status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                        ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags = 0,
                        TransactCallback _hidl_cb = nullptr) override;

    typedef IZorva Pure;

    static status_t _hidl_SetAppFlag(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                     const ::android::hardware::Parcel& _hidl_data,
                                     ::android::hardware::Parcel* _hidl_reply,
                                     TransactCallback _hidl_cb);
    static status_t _hidl_GetAppFlag(::android::hidl::base::V1_0::BnHwBase* _hidl_this,
                                     const ::android::hardware::Parcel& _hidl_data,
                                     ::android::hardware::Parcel* _hidl_reply,
                                     TransactCallback _hidl_cb);

    // Nothing calls these: the IBase transactions reach BnHwBase.
    Return<void> ping();
    using getDebugInfo_cb = ::android::hidl::base::V1_0::IBase::getDebugInfo_cb;
    Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb);

private:
    static IZorva* servedImpl(::android::hidl::base::V1_0::BnHwBase* _hidl_this);

    const sp<IZorva> mServedImpl;
};

}  // namespace android::hardware::zorva::V1_0
