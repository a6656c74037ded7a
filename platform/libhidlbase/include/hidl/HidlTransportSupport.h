// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportUtils.h>
#include <hidl/Status.h>
#include <utils/StrongPointer.h>

namespace android::hardware {

// Serve with maxThreads threads in all, counting the caller if it will join.
void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin);
// Serves on the calling thread for good.
void joinRpcThreadpool();

namespace details {

// parent as an IChild: null (OK) for null or for an object whose chain lacks childIndicator; a
// failed chain query answers that status when emitError, else null. A remote parent gets a new
// BpChild on its binder; a local one is the same object.
template <typename IChild, typename IParent, typename BpChild>
Return<sp<IChild>> castInterface(sp<IParent> parent, const char* childIndicator, bool emitError) {
    if (parent == nullptr) return sp<IChild>(nullptr);
    Return<bool> canCast = canCastInterface(parent.get(), childIndicator, emitError);
    if (!canCast.isOk()) return canCast.getStatus();
    if (!static_cast<bool>(canCast)) return sp<IChild>(nullptr);
    if (parent->isRemote()) {
        sp<IBinder> binder = getOrCreateCachedBinder(parent.get());
        if (binder == nullptr) return sp<IChild>(nullptr);
        return sp<IChild>(new BpChild(binder));
    }
    // Its own chain names IChild: a local object that says so is one.
    return sp<IChild>(static_cast<IChild*>(parent.get()));
}

struct SchedPrio {
    int sched_policy;
    int prio;
};

// The least scheduling a call into the service runs with: SCHED_NORMAL/0 unless set.
SchedPrio getMinSchedulerPolicy(const sp<::android::hidl::base::V1_0::IBase>& service);
// Whether calls into the service ask for the caller's security context: false unless set.
bool getRequestingSid(const sp<::android::hidl::base::V1_0::IBase>& service);

}  // namespace details

// For a local service, before it is registered (a live stub is updated too). False for a remote
// service or a policy/priority pair the scheduler would refuse.
bool setMinSchedulerPolicy(const sp<::android::hidl::base::V1_0::IBase>& service, int policy,
                           int priority);
bool setRequestingSid(const sp<::android::hidl::base::V1_0::IBase>& service, bool requesting);

}  // namespace android::hardware
