// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include <android/hidl/base/1.0/IBase.h>

namespace testsupport {

constexpr const char* kTestThingDescriptor = "test.zorva.manager@1.0::ITestThing";

// The line manager_peer's listener prints for a registration of a TestThing.
inline std::string registrationLine(const std::string& instance, bool preexisting) {
    return std::string("registration ") + kTestThingDescriptor + " " + instance + " " +
           (preexisting ? "1" : "0");
}

// An interface object of the tests' own: its chain is what it is given; debug writes the
// options, one a line, to the handle's first descriptor; getDebugInfo tells its pid.
class TestThing : public ::android::hidl::base::V1_0::IBase {
public:
    explicit TestThing(std::vector<std::string> chain) : mChain(std::move(chain)) {}

    ::android::hardware::Return<void> interfaceChain(interfaceChain_cb cb) override {
        std::vector<::android::hardware::hidl_string> chain(mChain.begin(), mChain.end());
        cb(chain);
        return ::android::hardware::Void();
    }

    ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
        cb(mChain.empty() ? "" : mChain.front());
        return ::android::hardware::Void();
    }

    ::android::hardware::Return<void>
    debug(const ::android::hardware::hidl_handle& fd,
          const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options) override {
        if (fd.getNativeHandle() == nullptr || fd->numFds < 1) return ::android::hardware::Void();
        for (const auto& option : options) {
            std::string line = std::string(option) + "\n";
            if (write(fd->data[0], line.data(), line.size()) < 0) break;
        }
        return ::android::hardware::Void();
    }

    ::android::hardware::Return<void> getDebugInfo(getDebugInfo_cb cb) override {
        ::android::hidl::base::V1_0::DebugInfo info{};
        info.pid = getpid();
        info.arch = ::android::hidl::base::V1_0::DebugInfo::Architecture::IS_64BIT;
        cb(info);
        return ::android::hardware::Void();
    }

private:
    std::vector<std::string> mChain;
};

}  // namespace testsupport
