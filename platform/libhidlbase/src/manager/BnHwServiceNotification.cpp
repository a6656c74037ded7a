// SPDX-License-Identifier: Apache-2.0
#include <android/hidl/manager/1.0/BnHwServiceNotification.h>

#include "manager/ManagerWire.h"
#include "support/ParcelValues.h"

namespace android::hidl::manager::V1_0 {

using ::android::hardware::hidl_string;
using ::android::hardware::Parcel;

// Receives registration notices for a local listener. onTransact handles the single code of this
// interface and leaves the others to BnHwBase, which checks for its own token and flags. The
// arguments are read in the order BpHwServiceNotification writes them.
BnHwServiceNotification::BnHwServiceNotification(const sp<IServiceNotification>& impl)
    : BnHwBase(impl, "android.hidl.manager@1.0", "IServiceNotification"), mListener(impl) {}

status_t BnHwServiceNotification::onTransact(uint32_t code, const Parcel& request, Parcel* reply,
                                             uint32_t flags, TransactCallback callback) {
    if (code != SERVICE_NOTIFICATION_ON_REGISTRATION) {
        return BnHwBase::onTransact(code, request, reply, flags, callback);
    }
    // The reverse of the manager's calls: this one must be one-way, because no reply is ever
    // written.
    if ((flags & FLAG_ONEWAY) == 0) return BAD_VALUE;
    if (!request.enforceInterface(IServiceNotification::descriptor)) return BAD_TYPE;
    const hidl_string* fqName = nullptr;
    const hidl_string* name = nullptr;
    bool preexisting = false;
    status_t err = ::android::hardware::details::readString(request, &fqName);
    if (err == OK) err = ::android::hardware::details::readString(request, &name);
    if (err == OK) err = request.readBool(&preexisting);
    // Either string pointer may still be null after a failed read, so the listener is called only
    // once all three arguments have arrived.
    if (err != OK) return err;
    // oneway: nobody waits for the outcome.
    (void)mListener->onRegistration(*fqName, *name, preexisting).isOk();
    return OK;
}

}  // namespace android::hidl::manager::V1_0
