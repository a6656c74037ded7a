// SPDX-License-Identifier: Apache-2.0
#include <hidl/GtestPrinter.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(PrintInstanceNameToString, IndexThenInstanceWithOnlyLettersAndDigits) {
    struct Case {
        size_t index;
        const char* instance;
        const char* name;
    };
    // Each byte that is not an ASCII letter or digit becomes one underscore. The two accented
    // letters take two bytes each, so "1_" is followed by "__", "t" and "__". An empty instance
    // leaves the index and separator.
    const Case cases[] = {
            {0, "default", "0_default"},
            {3, "legacy/0", "3_legacy_0"},
            {12, "a.b-c d", "12_a_b_c_d"},
            {1, "\xc3\xa9t\xc3\xa9", "1___t__"},  // bytes over 0x7f are no letters here
            {2, "", "2_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.name, ::android::hardware::PrintInstanceNameToString(
                                  ::testing::TestParamInfo<std::string>(c.instance, c.index)));
    }
}

}  // namespace
