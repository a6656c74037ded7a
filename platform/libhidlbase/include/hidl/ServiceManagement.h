// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include <android/hidl/base/1.0/IBase.h>
#include <utils/Errors.h>
#include <utils/StrongPointer.h>

namespace android::hidl::manager::V1_0 {
struct IServiceManager;
}  // namespace android::hidl::manager::V1_0

namespace android::hardware {

// The service manager, or null at once when none answers.
sp<::android::hidl::manager::V1_0::IServiceManager> defaultServiceManager();

namespace details {

// Registers the service under every descriptor of its interface chain and the instance name.
// OK on success; an error at once when no manager runs, or when the manager refuses.
status_t registerAsServiceInternal(const sp<::android::hidl::base::V1_0::IBase>& service,
                                   const std::string& name);

// The service registered as (descriptor, instance): a proxy for a remote one, the object itself
// for one this process registered. With retry it waits for the registration (and for the manager
// to come up), saying on stderr what it waits for and why, again only when the reason changes;
// without, null at once. getStub asks for a same-process implementation from
// "<package>@<version>-impl.so" instead.
sp<::android::hidl::base::V1_0::IBase> getRawServiceInternal(const std::string& descriptor,
                                                             const std::string& instance,
                                                             bool retry, bool getStub);

// A local object wrapped by the passthrough constructor of its descriptor (null when there is
// none); null and remote objects as they are.
sp<::android::hidl::base::V1_0::IBase> wrapPassthrough(
        sp<::android::hidl::base::V1_0::IBase> iface);

}  // namespace details

// The wrapper of a local IType is made for its own descriptor, IType's or a child's: an IType.
template <typename IType>
sp<IType> wrapPassthrough(sp<IType> iface) {
    return static_cast<IType*>(details::wrapPassthrough(iface).get());
}

}  // namespace android::hardware
