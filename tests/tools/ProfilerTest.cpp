// SPDX-License-Identifier: Apache-2.0
// The call profiler plugin: its pairing of entries and exits in this process, and the plugin
// loaded from a folder by a real service and client.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <hidl/HidlInternal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "ToolRunner.h"

namespace {

using ::android::hardware::details::HidlInstrumentor;
using Event = HidlInstrumentor::InstrumentationEvent;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The plugin as the instrumentor loads it, its output in a file of this process's own.
class LoadedProfiler {
public:
    LoadedProfiler() {
        // The plugin picks its output on its first line, once per process.
        setenv("ZORVA_PROFILE_FILE", (mDir.path() / "profile").c_str(), 1);
        void* plugin = dlopen(PROFILER, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(nullptr, plugin) << dlerror();
        if (plugin == nullptr) return;
        auto registrar = reinterpret_cast<HidlInstrumentor::InstrumentationRegistrar>(
                dlsym(plugin, "HIDL_INSTRUMENTATION_FUNCTION_android_hardware_zorva_1_0_IZorva"));
        EXPECT_NE(nullptr, registrar);
        if (registrar != nullptr) registrar(&mCallbacks);
    }

    void send(Event event, const char* method) {
        std::vector<void*> args;
        for (auto& callback : mCallbacks) {
            callback(event, "android.hardware.zorva", "1.0", "IZorva", method, &args);
        }
    }
    // The lines written since the last call.
    std::vector<std::string> newLines() {
        const std::string text = toolstest::readFile(mDir.path() / "profile");
        const std::string fresh = text.substr(std::min(mRead, text.size()));
        mRead = text.size();
        return linesOf(fresh);
    }
    size_t callbacks() const { return mCallbacks.size(); }

private:
    testsupport::TempDir mDir{"zorva-profiler-test"};
    std::vector<HidlInstrumentor::InstrumentationCallback> mCallbacks;
    size_t mRead = 0;
};

LoadedProfiler& profiler() {
    static LoadedProfiler loaded;
    return loaded;
}

std::string line(const char* side, const char* method, pid_t tid) {
    return "zorva-profile: pid " + std::to_string(getpid()) + " tid " + std::to_string(tid) + " " +
           side + " android.hardware.zorva@1.0::IZorva::" + method + " [0-9]+\\.[0-9] us";
}

void expectLines(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
    ASSERT_EQ(expected.size(), got.size()) << ::testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(std::regex_match(got[i], std::regex(expected[i]))) << got[i];
    }
}

TEST(ProfilerPairing, NestedCallsCloseInnermostFirstAndStrayEventsWriteNothing) {
    LoadedProfiler& p = profiler();
    ASSERT_EQ(1u, p.callbacks());
    p.newLines();
    const pid_t tid = gettid();

    // A passthrough call made from inside a client call, then a server call on the same thread.
    p.send(HidlInstrumentor::CLIENT_API_ENTRY, "GetAppFlag");
    p.send(HidlInstrumentor::PASSTHROUGH_ENTRY, "GetAppFlag");
    p.send(HidlInstrumentor::SYNC_CALLBACK_ENTRY, "GetAppFlag");
    p.send(HidlInstrumentor::PASSTHROUGH_EXIT, "GetAppFlag");
    p.send(HidlInstrumentor::CLIENT_API_EXIT, "GetAppFlag");
    p.send(HidlInstrumentor::SERVER_API_ENTRY, "SetAppFlag");
    p.send(HidlInstrumentor::SERVER_API_EXIT, "SetAppFlag");
    // Exits with no entry of their own: a different method, a different side.
    p.send(HidlInstrumentor::SERVER_API_EXIT, "GetAppFlag");
    p.send(HidlInstrumentor::CLIENT_API_ENTRY, "SetAppFlag");
    p.send(HidlInstrumentor::SERVER_API_EXIT, "SetAppFlag");
    p.send(HidlInstrumentor::CLIENT_API_EXIT, "SetAppFlag");
    expectLines({line("passthrough", "GetAppFlag", tid), line("client", "GetAppFlag", tid),
                 line("server", "SetAppFlag", tid), line("client", "SetAppFlag", tid)},
                p.newLines());
}

TEST(ProfilerPairing, AnExitPairsWithAnEntryOfItsOwnThreadOnly) {
    LoadedProfiler& p = profiler();
    p.newLines();
    p.send(HidlInstrumentor::CLIENT_API_ENTRY, "SetAppFlag");
    pid_t other = 0;
    std::thread([&] {
        other = gettid();
        p.send(HidlInstrumentor::CLIENT_API_EXIT, "SetAppFlag");  // not its entry
        p.send(HidlInstrumentor::CLIENT_API_ENTRY, "SetAppFlag");
        p.send(HidlInstrumentor::CLIENT_API_EXIT, "SetAppFlag");
    }).join();
    p.send(HidlInstrumentor::CLIENT_API_EXIT, "SetAppFlag");
    expectLines({line("client", "SetAppFlag", other), line("client", "SetAppFlag", gettid())},
                p.newLines());
}

TEST(ProfilerPlugin, LoadedFromAFolderItTimesBothSidesOfRealCalls) {
    toolstest::Sandbox box;
    const std::string plugins = box.path("plugins");
    ASSERT_EQ(0, mkdir(plugins.c_str(), 0700));
    ASSERT_EQ(0, symlink(PROFILER, (plugins + "/android.hardware.zorva@1.0-profiler.so").c_str()));
    const std::string profile = box.path("profile");
    const toolstest::RunOptions traced = toolstest::withEnv(
            {"HAL_INSTRUMENTATION_ENABLE=1", "HAL_INSTRUMENTATION_PATH=/nonexistent:" + plugins,
             "ZORVA_PROFILE_FILE=" + profile});
    ASSERT_TRUE(box.startManager());
    ASSERT_TRUE(box.startService(traced));
    ASSERT_EQ(0, box.zorva({"set", "profiled", "--int", "1"}, traced).status);
    ASSERT_EQ(0, box.zorva({"get", "profiled"}, traced).status);
    ASSERT_EQ(1, box.zorva({"get", "never stored"}, traced).status);

    const std::string service = "zorva-profile: pid " + std::to_string(box.servicePid()) +
                                " tid [0-9]+ server android.hardware.zorva@1.0::IZorva::";
    const std::string client =
            "zorva-profile: pid [0-9]+ tid [0-9]+ client "
            "android.hardware.zorva@1.0::IZorva::";
    const std::string duration = " [0-9]+\\.[0-9] us";
    // Base operations (the manager asks the service for its chain) have lines too; the calls
    // of the test are those of IZorva. Server lines are written before the reply leaves, so each
    // precedes its client line.
    std::vector<std::string> own;
    for (const std::string& line : linesOf(toolstest::readFile(profile))) {
        if (line.find("::IZorva::") != std::string::npos) own.push_back(line);
    }
    expectLines({service + "SetAppFlag" + duration, client + "SetAppFlag" + duration,
                 service + "GetAppFlag" + duration, client + "GetAppFlag" + duration,
                 service + "GetAppFlag" + duration, client + "GetAppFlag" + duration},
                own);
}

}  // namespace
