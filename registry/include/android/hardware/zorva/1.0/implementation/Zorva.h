// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android/hardware/zorva/1.0/IZorva.h>
#include <android/hardware/zorva/1.0/implementation/CallLines.h>
#include <android/hardware/zorva/1.0/implementation/HandleCloser.h>
#include <android/hardware/zorva/1.0/implementation/Limits.h>
#include <android/hardware/zorva/1.0/implementation/NameBTree.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

namespace android::hardware::zorva::V1_0::implementation {

// The app-flag registry: an ordered map (a balanced tree, so look-ups are logarithmic) from name to
// a private clone of the caller's handle. Names compare as hidl_string does: strcmp of their text
// up to the first NUL. It takes no lock; callers serialise their calls (the service serves on one
// thread). Its memory comes from nothrow allocations only, and it lets go of descriptors off the
// calling thread (HandleCloser), so that no call waits on what a peer did with a descriptor.
struct Zorva : public IZorva {
    // The fixed bounds of Limits.
    Zorva();
    // Other bounds, for tests that reach them.
    explicit Zorva(const Limits& limits);
    ~Zorva() override;

    // Stores a clone of fd under name; the clone stored under it before is closed off this
    // thread. When no clone can be made (no free descriptor, no memory), or the store would pass
    // a bound of Limits, what was stored stays and a line on stderr says why.
    Return<void> SetAppFlag(const hidl_string& name, const hidl_handle& fd) override;

    // Calls _hidl_cb with (1, a fresh clone) or (0, an empty handle); the clone is closed once the
    // callback returns. When no clone can be made, the stored handle itself is lent for the
    // callback (still 1, still working descriptors) and a line on stderr says so.
    Return<void> GetAppFlag(const hidl_string& name, GetAppFlag_cb _hidl_cb) override;

private:
    bool memoryFits(size_t added, size_t freed) const;
    bool descriptorsFit(size_t more) const;
    bool closerHasRoom(const hidl_string& name);
    void release(native_handle_t* clone);

    NameBTree mAppFlags;
    Limits mLimits;
    size_t mStoredBytes = 0;      // what the entries take, as Footprint.h counts it
    size_t mHeldDescriptors = 0;  // in the stored clones
    HandleCloser mCloser;         // has what the entries let go of until it is closed
    CallLines mLines;
};

}  // namespace android::hardware::zorva::V1_0::implementation
