// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hardware/zorva/1.0/IZorva.h>
#include <android/hardware/zorva/1.0/implementation/CallLines.h>
#include <android/hardware/zorva/1.0/implementation/Limits.h>
#include <android/hardware/zorva/1.0/implementation/NameBTree.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

namespace android::hardware::zorva::V1_0::implementation {

// The app-flag registry: an ordered map (a balanced tree, so look-ups are logarithmic) from name to
// a private clone of the caller's handle. Names compare as hidl_string does: strcmp of their text
// up to the first NUL. It takes no lock; callers serialise their calls (the service serves on one
// thread).
struct Zorva : public IZorva {
    // The bounds of Limits::fromEnvironment().
    Zorva();
    explicit Zorva(const Limits& limits);
    ~Zorva() override;

    // Stores a clone of fd under name, closing the clone stored under it before. When no clone
    // can be made (no free descriptor, no memory), or the store would pass a bound of Limits,
    // what was stored stays and a line on stderr says why.
    Return<void> SetAppFlag(const hidl_string& name, const hidl_handle& fd) override;

    // Calls _hidl_cb with (1, a fresh clone) or (0, an empty handle); the clone is closed once the
    // callback returns. When no clone can be made, the stored handle itself is lent for the
    // callback (still 1, still working descriptors) and a line on stderr says so.
    Return<void> GetAppFlag(const hidl_string& name, GetAppFlag_cb _hidl_cb) override;

private:
    bool nameFits(const hidl_string& name) const;
    bool descriptorsFit(size_t more) const;

    NameBTree mAppFlags;
    Limits mLimits;
    size_t mNameBytes = 0;        // what the stored names take, each with its NUL
    size_t mHeldDescriptors = 0;  // in the stored clones
    CallLines mLines;
};

}  // namespace android::hardware::zorva::V1_0::implementation
