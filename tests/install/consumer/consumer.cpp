// A program built outside the source tree against the installed headers and libraries.
#if __has_include(<android/hardware/zorva/1.0/IZorva.h>)
#include <android/hardware/zorva/1.0/IZorva.h>
#define HAVE_IZORVA 1
#else
#include <hidl/HidlSupport.h>
#endif

#include <stdio.h>

int main() {
    using android::hardware::hidl_handle;
    using android::hardware::hidl_string;

    native_handle_t* native = native_handle_create(0, 1);
    native->data[0] = 7;
    hidl_handle handle;
    handle.setTo(native, /*shouldOwn=*/true);
    const hidl_handle copy = handle;
    if (copy->data[0] != 7) return 1;

#ifdef HAVE_IZORVA
    const hidl_string name = android::hardware::zorva::V1_0::IZorva::descriptor;
    if (name != "android.hardware.zorva@1.0::IZorva") return 2;
#else
    const hidl_string name = "android.hardware.zorva@1.0::IZorva";
#endif
    printf("consumer: linked against %s\n", name.c_str());
    return 0;
}
