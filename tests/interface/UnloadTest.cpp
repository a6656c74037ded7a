// SPDX-License-Identifier: Apache-2.0
// Loading and unloading the interface library adds and removes both constructor entries. This
// program does not link the library: it opens and closes it itself.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <hidl/Static.h>
#include <hwbinder/IBinder.h>

#include <string>

namespace {

const std::string kDescriptor = "android.hardware.zorva@1.0::IZorva";

bool stubEntry() {
    return ::android::hardware::details::getBnConstructorMap().get(kDescriptor) != nullptr;
}
bool wrapperEntry() {
    return ::android::hardware::details::getBsConstructorMap().get(kDescriptor) != nullptr;
}

TEST(UnloadTest, EntriesLiveExactlyWhileTheLibraryIsLoaded) {
    EXPECT_FALSE(stubEntry());
    EXPECT_FALSE(wrapperEntry());

    void* library = dlopen(INTERFACE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
    EXPECT_TRUE(stubEntry());
    EXPECT_TRUE(wrapperEntry());

    // A later registration replaces the entry; unloading removes whatever stands there.
    bool replacementCalled = false;
    ::android::hardware::details::getBnConstructorMap().set(
            std::string(kDescriptor), [&](void*) -> ::android::sp<::android::hardware::IBinder> {
                replacementCalled = true;
                return nullptr;
            });
    ::android::hardware::details::getBnConstructorMap().get(kDescriptor)(nullptr);
    EXPECT_TRUE(replacementCalled);

    ASSERT_EQ(0, dlclose(library));
    EXPECT_FALSE(stubEntry());
    EXPECT_FALSE(wrapperEntry());

    // Unloading after the entries were removed by hand changes nothing.
    library = dlopen(INTERFACE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
    ::android::hardware::details::getBnConstructorMap().erase(kDescriptor);
    ::android::hardware::details::getBsConstructorMap().erase(kDescriptor);
    ASSERT_EQ(0, dlclose(library));
    EXPECT_FALSE(stubEntry());
    EXPECT_FALSE(wrapperEntry());
}

}  // namespace
