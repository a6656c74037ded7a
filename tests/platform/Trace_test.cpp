// SPDX-License-Identifier: Apache-2.0
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "TempDir.h"
#include "TraceEvents.h"

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using testsupport::runProgram;
using testsupport::TraceEvent;
namespace fs = std::filesystem;

namespace {

// Bit 11, the HAL's tag; the tests below also write it in decimal, as tags:2048.
constexpr char kHalTag[] = "ATRACE_TAGS=0x800";

// Time in whole microseconds, to compare with the ts of events: 2 s and 3500 ns give 2000003.
int64_t monotonicMicros() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Matches phase and name only; process, thread and time differ from run to run and are checked
// separately.
auto event(const std::string& phase, const std::string& name) {
    return ::testing::AllOf(Field(&TraceEvent::phase, phase), Field(&TraceEvent::name, name));
}

// Each test traces into a file of its own, written by trace_writer processes.
class Trace : public ::testing::Test {
protected:
    // Only the directory exists after this. mFile is just a path until a writer creates it, which
    // TagsOffWriteNothing depends on.
    void SetUp() override {
        ASSERT_FALSE(mDir.path().empty());
        mFile = (mDir.path() / "trace.json").string();
    }

    std::string fileEnv() const { return "ATRACE_FILE=" + mFile; }

    testsupport::ProgramResult trace(const std::vector<std::string>& args,
                                     const std::vector<std::string>& env) {
        return runProgram(TRACE_WRITER, args, env);
    }

    std::vector<TraceEvent> events() {
        std::vector<TraceEvent> read;
        std::string error;
        // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failed
        // read the test is marked as failed and goes on with whatever was read.
        EXPECT_TRUE(testsupport::readTraceFile(mFile, &read, &error)) << error;
        return read;
    }

    testsupport::TempDir mDir{"zorva-trace"};
    std::string mFile;
};

// Every end closes the innermost open section of its own thread.
void expectPairedPerThread(const std::vector<TraceEvent>& events) {
    // One stack of open section names for each thread, since events of different threads may
    // interleave in the file.
    std::map<int64_t, std::vector<std::string>> open;
    std::map<int64_t, int64_t> lastTs;
    for (const TraceEvent& e : events) {
        // The first event of a thread is compared with 0, the value the map creates for a new key.
        EXPECT_GE(e.ts, lastTs[e.tid]) << "time went back on thread " << e.tid;
        lastTs[e.tid] = e.ts;
        std::vector<std::string>& stack = open[e.tid];
        if (e.phase == "B") {
            stack.push_back(e.name);
        } else {
            ASSERT_EQ(e.phase, "E");
            ASSERT_FALSE(stack.empty()) << "end without begin on thread " << e.tid;
            // An end event carries the name of the section it closes, so it must equal the top of
            // the stack.
            EXPECT_EQ(e.name, stack.back());
            stack.pop_back();
        }
    }
    for (const auto& [tid, stack] : open) EXPECT_THAT(stack, IsEmpty()) << "thread " << tid;
}

TEST_F(Trace, SectionsNestPerThreadWithProcessTimes) {
    // Taken before the writer starts and again after it has ended, so every event's time must lie
    // between the two.
    const int64_t before = monotonicMicros();
    auto result = trace({"begin:outer", "begin:inner", "end", "end", "threads:3:4"},
                        {kHalTag, fileEnv()});
    const int64_t after = monotonicMicros();
    ASSERT_EQ(result.exitCode, 0);

    const std::vector<TraceEvent> all = events();
    // The main thread writes 2 begins and 2 ends. Each of the 3 threads writes 4 pairs, which is 8
    // events, so 28 in all.
    ASSERT_EQ(all.size(), 4u + 3 * 8);
    const int64_t pid = all.front().pid;
    std::vector<TraceEvent> mainThread;
    std::map<int64_t, int> perThread;
    for (const TraceEvent& e : all) {
        EXPECT_EQ(e.pid, pid);
        EXPECT_GE(e.ts, before);
        EXPECT_LE(e.ts, after);
        // On Linux the main thread's id equals the process id, which picks out its events.
        if (e.tid == pid) mainThread.push_back(e);
        ++perThread[e.tid];
    }
    EXPECT_THAT(mainThread, ElementsAre(event("B", "outer"), event("B", "inner"),
                                        event("E", "inner"), event("E", "outer")));
    // The main thread and the three started ones.
    EXPECT_EQ(perThread.size(), 4u);
    expectPairedPerThread(all);
}

TEST_F(Trace, TagsOffWriteNothing) {
    struct Case {
        std::vector<std::string> env;
        const char* tags;
    };
    // Junk after the number voids the whole value: 0x800junk gives 0, not 0x800. In the last row
    // the tag is on, but without ATRACE_FILE there is still nothing to write to.
    const Case cases[] = {
            {{fileEnv()}, "tags=0x0\n"},
            {{fileEnv(), "ATRACE_TAGS=0"}, "tags=0x0\n"},
            {{fileEnv(), "ATRACE_TAGS=0x2"}, "tags=0x2\n"},  // some tag, not the HAL's
            {{fileEnv(), "ATRACE_TAGS=0x800junk"}, "tags=0x0\n"},
            {{kHalTag}, "tags=0x800\n"},  // on, but no file to write
    };
    for (const Case& c : cases) {
        auto result = trace({"print-tags", "begin:x", "pairs:3", "end"}, c.env);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, c.tags);
        EXPECT_FALSE(fs::exists(mFile)) << c.tags;
    }
    // The whole directory must be empty, so a file left under another name fails the test too.
    EXPECT_THAT(
            std::vector<fs::path>(fs::directory_iterator(mDir.path()), fs::directory_iterator()),
            IsEmpty());
}

// A property change re-reads the tags. Begin and end each ask for the tag anew: a section open
// when it goes off keeps its begin only; an end whose begin was not traced writes nothing.
TEST_F(Trace, TagsSwitchedByPropertyChangeBetweenBeginAndEnd) {
    // Only begin:cut runs with the tag on. After tags:0 its end writes nothing, and neither does
    // the skipped pair, which leaves a single begin in the file.
    auto result = trace({"begin:cut", "tags:0", "print-tags", "end", "begin:skipped", "end"},
                        {kHalTag, fileEnv()});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "tags=0x0\n");
    EXPECT_THAT(events(), ElementsAre(event("B", "cut")));

    // Writers add to an existing file, so without this the begin from the first run would show up
    // among the events of the second.
    fs::remove(mFile);
    // The reverse switch: the tag comes on inside an open section. Neither the end of that section
    // nor the stray end may write an event; only the pair begun afterwards appears.
    result = trace({"begin:untraced", "tags:2048", "print-tags", "end", "stray-end", "begin:traced",
                    "end"},
                   {"ATRACE_TAGS=0", fileEnv()});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "tags=0x800\n");
    EXPECT_THAT(events(), ElementsAre(event("B", "traced"), event("E", "traced")));
}

TEST_F(Trace, NamesAreEscaped) {
    // Holds JSON's special characters, control bytes, one byte that is never valid in UTF-8 (ff),
    // a valid two-byte character (c3 a9) and its lead byte alone at the end.
    const std::string name = std::string("q\"b\\s/\n\t\x01\x7f") + "\xff" + "\xc3\xa9" + "\xc3";
    const std::string replacement = "\xef\xbf\xbd";  // U+FFFD for each byte that is not UTF-8
    auto result = trace({"begin:" + name, "end"}, {kHalTag, fileEnv()});
    ASSERT_EQ(result.exitCode, 0);
    // Only the ff and the final lone c3 are replaced. Everything else must come back from the
    // reader unchanged, control bytes included.
    const std::string expected =
            std::string("q\"b\\s/\n\t\x01\x7f") + replacement + "\xc3\xa9" + replacement;
    EXPECT_THAT(events(), ElementsAre(event("B", expected), event("E", expected)));
}

// Several processes add to one file at once: every event stays whole and the file one array.
TEST_F(Trace, ProcessesShareOneFile) {
    constexpr int kProcesses = 4;
    std::vector<std::thread> runners;
    for (int p = 0; p < kProcesses; ++p) {
        // Each thread runs one writer process and waits for it, so the four processes overlap.
        runners.emplace_back([this] {
            EXPECT_EQ(trace({"pairs:200", "threads:2:3"}, {kHalTag, fileEnv()}).exitCode, 0);
        });
    }
    for (std::thread& runner : runners) runner.join();
    // A fifth process starts after the others have ended, so the file must also take more events
    // once its writers are gone.
    ASSERT_EQ(trace({"pairs:1"}, {kHalTag, fileEnv()}).exitCode, 0);

    const std::vector<TraceEvent> all = events();
    // Each process writes 200 pairs, or 400 events, and 2 threads of 3 pairs, or 12 more. Four of
    // them make 1648, and the last pair brings the total to 1650.
    EXPECT_EQ(all.size(), kProcesses * (400u + 12u) + 2u);
    std::map<int64_t, int> perProcess;
    for (const TraceEvent& e : all) ++perProcess[e.pid];
    EXPECT_EQ(perProcess.size(), kProcesses + 1u);
    expectPairedPerThread(all);
}

// A file that is not such a trace (here someone's notes) is not written into.
TEST_F(Trace, AFileThatIsNotATraceIsLeftAlone) {
    // The second text begins as a JSON array does, so an opening bracket alone must not make a
    // file pass for a trace.
    for (const std::string text : {"notes\n", "[\n"}) {
        { std::ofstream(mFile) << text; }
        // The writer still exits with 0: a file it may not use does not fail the traced program.
        ASSERT_EQ(trace({"pairs:2"}, {kHalTag, fileEnv()}).exitCode, 0);
        std::ifstream in(mFile);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const std::string after((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_EQ(after, text);
    }
}

}  // namespace
