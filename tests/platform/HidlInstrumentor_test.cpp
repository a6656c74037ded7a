// SPDX-License-Identifier: Apache-2.0
#include <hidl/HidlInternal.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TempDir.h"

using android::hardware::details::HidlInstrumentor;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

constexpr char kPackage[] = "android.hardware.zorva@1.0";
// The symbol looked up in a plugin: the package with its dots and "@" turned into underscores,
// then the interface name.
constexpr char kEntryPoint[] = "HIDL_INSTRUMENTATION_FUNCTION_android_hardware_zorva_1_0_IZorva";

// Exposes the state a proxy or stub reads.
struct Instrumented : HidlInstrumentor {
    Instrumented() : HidlInstrumentor(kPackage, "IZorva") {}
    using HidlInstrumentor::configureInstrumentation;

    // Passes the address of a local string as the only argument. The recording plugin's callbacks
    // append to it, so the result shows which ones ran and in what order.
    std::string callAll(const char* method) {
        std::string log;
        std::vector<void*> args{&log};
        for (auto& callback : getInstrumentationCallbacks()) {
            callback(SERVER_API_ENTRY, kPackage, "1.0", "IZorva", method, &args);
        }
        return log;
    }
};

// Two plugin folders: "good" holds the recording plugin under its proper name and under names
// that must not be taken for a plugin of this package; "bad" holds an entryless library and a
// file that is no library at all.
class HidlInstrumentorTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path& root = mDir.path();
        // With an empty root the folders below would be relative paths, created in the current
        // directory.
        ASSERT_FALSE(root.empty());
        mGood = root / "good";
        mBad = root / "bad";
        fs::create_directories(mGood);
        fs::create_directories(mBad);
        // Only the first name fits. "1.01" merely begins like "1.0", and the last name does not
        // end in ".so".
        for (const char* name :
             {"android.hardware.zorva@1.0-recording.so",
              "android.hardware.zorva@1.0.so",  // the interface library itself
              "android.hardware.zorva@1.01-recording.so", "vendor.other@1.0-recording.so",
              "android.hardware.zorva@1.0-recording.so.1"}) {
            fs::create_symlink(RECORDING_PLUGIN, mGood / name);
        }
        fs::create_symlink(ENTRYLESS_PLUGIN, mBad / "android.hardware.zorva@1.0-entryless.so");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a test reads the folder.
        std::ofstream(mBad / "android.hardware.zorva@1.0-corrupt.so") << "not an ELF file\n";
        // The environment belongs to the whole process, so values set by an earlier test would
        // carry over.
        unsetenv("HAL_INSTRUMENTATION_ENABLE");
        unsetenv("HAL_INSTRUMENTATION_PATH");
    }
    // Must be called before an Instrumented is constructed, because the constructor already reads
    // both variables.
    void enableWithPath(const std::string& path) {
        setenv("HAL_INSTRUMENTATION_ENABLE", "1", 1);
        setenv("HAL_INSTRUMENTATION_PATH", path.c_str(), 1);
    }

    testsupport::TempDir mDir{"zorva-instrumentation"};
    fs::path mGood, mBad;
};

TEST_F(HidlInstrumentorTest, EnabledOnlyByOne) {
    // The path leads to working plugins, so an empty callback list can only come from the switch.
    // Only exactly "1" turns it on; "1 " with a trailing space does not.
    setenv("HAL_INSTRUMENTATION_PATH", mGood.c_str(), 1);
    for (const char* value : {"0", "true", "1 ", "", "yes"}) {
        setenv("HAL_INSTRUMENTATION_ENABLE", value, 1);
        Instrumented instrumented;
        EXPECT_FALSE(instrumented.isInstrumentationEnabled()) << '"' << value << '"';
        EXPECT_THAT(instrumented.getInstrumentationCallbacks(), IsEmpty());
    }
    unsetenv("HAL_INSTRUMENTATION_ENABLE");
    EXPECT_FALSE(Instrumented().isInstrumentationEnabled());
}

TEST_F(HidlInstrumentorTest, ConstructorLoadsThePackagePluginsOnly) {
    enableWithPath(mGood.string());
    Instrumented instrumented;
    EXPECT_TRUE(instrumented.isInstrumentationEnabled());
    // Each wrongly named copy would have added its two callbacks again.
    EXPECT_EQ(instrumented.callAll("store"), "first:store;second:store;");
}

TEST_F(HidlInstrumentorTest, SearchesEveryListedFolder) {
    // Empty items at the start, middle and end, a missing folder and a folder of broken plugins
    // all come before or around the good one, so none of them may stop the search.
    enableWithPath("::" + (mDir.path() / "missing").string() + ":" + mBad.string() +
                   "::" + mGood.string() + ":");
    Instrumented instrumented;
    EXPECT_EQ(instrumented.callAll("fetch"), "first:fetch;second:fetch;");
}

TEST_F(HidlInstrumentorTest, LogsWhichPluginFailedAndWhy) {
    enableWithPath(mBad.string() + ":" + mGood.string());
    testing::internal::CaptureStderr();
    // The configuration done by the constructor must stay silent about the broken plugins; only
    // the explicit call with log set reports them.
    Instrumented quiet;
    EXPECT_THAT(testing::internal::GetCapturedStderr(), IsEmpty());

    testing::internal::CaptureStderr();
    quiet.configureInstrumentation(/*log=*/true);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_THAT(said, HasSubstr((mBad / "android.hardware.zorva@1.0-entryless.so").string() +
                                " has no " + kEntryPoint));
    // The loader's own error text follows the colon and differs between systems, so only the part
    // before it is compared.
    EXPECT_THAT(said, HasSubstr("cannot load plugin " +
                                (mBad / "android.hardware.zorva@1.0-corrupt.so").string() + ": "));
    // The broken ones cost nothing but their own callbacks.
    EXPECT_EQ(quiet.callAll("m"), "first:m;second:m;");
}

TEST_F(HidlInstrumentorTest, ReconfiguringRefreshesAndDisablingClears) {
    enableWithPath(mGood.string());
    Instrumented instrumented;
    instrumented.configureInstrumentation(false);
    // The constructor had already loaded two callbacks. Configuring again replaces them; adding to
    // them would give four.
    EXPECT_EQ(instrumented.getInstrumentationCallbacks().size(), 2u);

    setenv("HAL_INSTRUMENTATION_ENABLE", "0", 1);
    instrumented.configureInstrumentation(false);
    EXPECT_FALSE(instrumented.isInstrumentationEnabled());
    EXPECT_THAT(instrumented.getInstrumentationCallbacks(), IsEmpty());
}

// Callbacks may outlive the instrumentor that loaded them, so the plugin stays loaded.
TEST_F(HidlInstrumentorTest, PluginStaysLoaded) {
    const fs::path plugin = mGood / "android.hardware.zorva@1.0-recording.so";
    enableWithPath(mGood.string());
    HidlInstrumentor::InstrumentationCallback kept;
    {
        Instrumented instrumented;
        ASSERT_THAT(instrumented.getInstrumentationCallbacks(), Not(IsEmpty()));
        // A copy, so it can still be called after the instrumentor and its list are gone.
        kept = instrumented.getInstrumentationCallbacks().front();
    }
    // RTLD_NOLOAD succeeds only if the library is already loaded. It also takes a reference, which
    // the dlclose below gives back.
    void* handle = dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    dlclose(handle);
    std::string log;
    std::vector<void*> args{&log};
    // The callback's code lies in the plugin, so this call works only while the plugin is mapped.
    kept(HidlInstrumentor::CLIENT_API_EXIT, kPackage, "1.0", "IZorva", "late", &args);
    EXPECT_EQ(log, "first:late;");
}

}  // namespace
