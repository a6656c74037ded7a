// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ctype.h>

#include <string>

#include <gtest/gtest.h>

namespace android::hardware {

// The name of a test's run over one instance: its index, then the instance, each character a
// test name may not hold made '_' ("0_default"). The index keeps the names of instances that
// differ only in such characters apart.
static inline std::string PrintInstanceNameToString(
        const testing::TestParamInfo<std::string>& info) {
    std::string name = std::to_string(info.index) + "/" + info.param;
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

}  // namespace android::hardware
