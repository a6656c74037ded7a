// SPDX-License-Identifier: Apache-2.0
// Snippets of code that uses the platform's types, each compiled alone with the flags the
// interface library is built with: what the device's compiler rejects must be rejected here too,
// and what it takes must compile. Each case is one "#if defined(CASE_...)" line that says which:
// "accepted", or "rejected: " and the kind of error (CheckSnippet.cmake knows each kind's words).
#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/base/1.0/types.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

using ::android::hardware::hidl_array;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hidl::base::V1_0::DebugInfo;
using Hash = hidl_array<uint8_t, 32>;

// The platform's hidl_array leaves its elements as a C array does; so does the one here.
#if defined(CASE_const_array_without_initializer)  // rejected: const
Hash zero() {
    const Hash zero;
    return zero;
}
#elif defined(CASE_const_array_with_initializer)          // accepted
Hash zero() {
    const Hash zero{};
    return zero;
}
#elif defined(CASE_const_grid_without_initializer)        // rejected: const
int corner() {
    const hidl_array<int, 2, 3> grid;
    return grid[1][2];
}
#elif defined(CASE_const_debug_info_without_initializer)  // rejected: const
int32_t pid() {
    const DebugInfo info;
    return info.pid;
}
#elif defined(CASE_const_debug_info_with_initializer)     // accepted
int32_t pid() {
    const DebugInfo info{};
    return info.pid;
}
#elif defined(CASE_array_from_element_list)               // rejected: no-constructor
int middle() {
    hidl_array<int, 3> line{1, 2, 3};
    return line[1];
}

// The types and functions HAL code uses.
#elif defined(CASE_platform_types_in_use)                 // accepted
bool useTypes(std::ostream& out, const std::vector<int>& plain) {
    hidl_vec<int> v;
    v = {5, 6, 7};
    const hidl_string a("a"), b("b");
    out << a << b;
    hidl_array<int, 2, 3> grid = std::array<std::array<int, 3>, 2>{};
    const std::array<std::array<int, 3>, 2> back = grid;
    const ::android::hardware::hidl_version version = ::android::hardware::make_hidl_version(1, 0);
    ::android::sp< ::android::hidl::base::V1_0::IBase> base;
    return v == plain && v != plain && a > b && a <= "c" && "c" >= b && back[1][2] == 0 &&
           version < ::android::hardware::hidl_version(1, 1) &&
           ::android::hardware::toBinder(base) == nullptr;
}
#elif defined(CASE_status_to_string)                      // rejected: no-function
std::string describe(const ::android::hardware::Status& status) {
    return toString(status);
}

// The device's language flags.
#elif defined(CASE_try_and_catch)                         // rejected: exceptions
int gCaught = [] {
    try {
        return 0;
    } catch (...) {
        return 1;
    }
}();
#elif defined(CASE_dynamic_cast)                          // rejected: rtti
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};
bool isDerived(Base* base) {
    return dynamic_cast<Derived*>(base) != nullptr;
}
#endif
