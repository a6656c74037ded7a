// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/IBinder.h>
#include <stddef.h>

namespace android::hardware::details {

// Where the binders of a parcel that arrived come from: each entry of its binder table stays a
// plain value until a reader asks for it, so that only what is read moves a reference count.
class BinderSource {
public:
    virtual ~BinderSource() = default;
    // The object of entry index, asked for once; null when it cannot be had.
    virtual sp<IBinder> resolve(size_t index) = 0;
};

}  // namespace android::hardware::details
