// SPDX-License-Identifier: Apache-2.0
#include <android/hidl/manager/1.0/BpHwServiceNotification.h>

#include "manager/ManagerWire.h"
#include "support/ParcelValues.h"
#include "support/RemoteCall.h"

namespace android::hidl::manager::V1_0 {

using ::android::hardware::hidl_string;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;

// Tells a listener behind a binder about a registration. onRegistration sends two names and a flag
// in a one-way call with no reader, so an ok status does not mean that the listener has handled
// the notice.
BpHwServiceNotification::BpHwServiceNotification(const sp<IBinder>& _hidl_impl)
    : BpHwBaseMethods<IServiceNotification>(_hidl_impl, "android.hidl.manager@1.0",
                                            "IServiceNotification") {}

Return<void> BpHwServiceNotification::onRegistration(const hidl_string& fqName,
                                                     const hidl_string& name, bool preexisting) {
    // BnHwServiceNotification answers BAD_VALUE to this code without FLAG_ONEWAY.
    return ::android::hardware::details::callRemote(
            this, *this, {"android.hidl.manager", "1.0", "IServiceNotification", "onRegistration"},
            SERVICE_NOTIFICATION_ON_REGISTRATION, descriptor, IBinder::FLAG_ONEWAY,
            [&](Parcel* request) {
                status_t err = ::android::hardware::details::writeStrings(request, fqName, name);
                // The flag comes last, where the stub reads it, and is skipped if a name could not
                // be written.
                return err == OK ? request->writeBool(preexisting) : err;
            },
            nullptr);
}

}  // namespace android::hidl::manager::V1_0
