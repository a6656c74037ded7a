// SPDX-License-Identifier: Apache-2.0
// trace-summary on small traces that show its pairing, and on a trace a real run wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>

#include "ToolRunner.h"

namespace {

using toolstest::RunResult;
using toolstest::Sandbox;

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before the tool opens it. Each call overwrites the same trace.json in the sandbox.
RunResult summarize(Sandbox& box, const std::string& trace) {
    const std::string path = box.path("trace.json");
    std::ofstream(path) << trace;
    return box.run(TRACE_SUMMARY, {path});
}

TEST(TraceSummary, PairsPerThreadAndReportsWhatItCannotPair) {
    // In the first case the three "outer" sections last 100 (100 to 200), 20 (105 to 125) and 30
    // (111 to 141), because begins and ends are matched within one pid and tid. Sorted they are
    // 20, 30, 100: the median is 30, and p99 lies at position 0.99 * 2 = 1.98, so 30 + 0.98 * 70 =
    // 98.6.
    const struct {
        const char* what;
        std::string trace;
        std::string out;
        // In the second case the four elements not taken as events are the one with a string tid,
        // the one with a fractional pid, the one without ts, and the bare string. The end at ts 1
        // has no begin and the begin at ts 20 has no end, which leaves 2 to 12 as the one pair.
        std::string err;
    } cases[] = {
            {"two processes' threads interleaved, nested sections",
             "[\n"
             "{\"name\":\"outer\",\"ph\":\"B\",\"pid\":1,\"tid\":1,\"ts\":100},\n"
             "{\"name\":\"outer\",\"ph\":\"B\",\"pid\":2,\"tid\":1,\"ts\":105},\n"
             "{\"name\":\"inner\",\"ph\":\"B\",\"pid\":1,\"tid\":1,\"ts\":110},\n"
             "{\"name\":\"outer\",\"ph\":\"B\",\"pid\":1,\"tid\":2,\"ts\":111},\n"
             "{\"name\":\"inner\",\"ph\":\"E\",\"pid\":1,\"tid\":1,\"ts\":114},\n"
             "{\"name\":\"outer\",\"ph\":\"E\",\"pid\":2,\"tid\":1,\"ts\":125},\n"
             "{\"name\":\"outer\",\"ph\":\"E\",\"pid\":1,\"tid\":2,\"ts\":141},\n"
             "{\"name\":\"outer\",\"ph\":\"E\",\"pid\":1,\"tid\":1,\"ts\":200}\n"
             "]\n",
             "label    count    median_us       p99_us\n"
             "inner        1          4.0          4.0\n"
             "outer        3         30.0         98.6\n",
             ""},
            {"an end without a begin, a section never ended, elements that are not events",
             "{\"traceEvents\": [\n"
             "{\"name\":\"a\",\"ph\":\"E\",\"pid\":1,\"tid\":1,\"ts\":1},\n"
             "{\"name\":\"a\",\"ph\":\"B\",\"pid\":1,\"tid\":1,\"ts\":2},\n"
             "{\"name\":\"a\",\"ph\":\"E\",\"pid\":1,\"tid\":1,\"ts\":12},\n"
             "{\"name\":\"a\",\"ph\":\"B\",\"pid\":1,\"tid\":1,\"ts\":20},\n"
             "{\"name\":\"a\",\"ph\":\"B\",\"pid\":1,\"tid\":\"1\",\"ts\":30},\n"
             "{\"name\":\"a\",\"ph\":\"B\",\"pid\":1.5,\"tid\":1,\"ts\":30},\n"
             "{\"name\":\"a\",\"ph\":\"B\",\"pid\":1,\"tid\":1},\n"
             "\"not an object\"]}\n",
             "label    count    median_us       p99_us\n"
             "a            1         10.0         10.0\n",
             "trace-summary: 4 elements not events, 1 ends without a begin, 1 sections never "
             "ended\n"},
            {"escapes decoded, members it does not use skipped, control bytes shown escaped",
             "[{\"ph\":\"B\",\"args\":{\"k\":[1,\"}\",null]},\"name\":\"\\u0041\\n\\\"\","
             "\"pid\":1,\"tid\":1,\"ts\":0.5},\n"
             "{\"ph\":\"E\",\"pid\":1,\"tid\":1,\"ts\":3}]\n",
             "label     count    median_us       p99_us\n"
             "A\\x0a\"        1          2.5          2.5\n",
             ""},
    };
    // One sandbox serves all cases, and neither a manager nor a service is started, since the tool
    // only reads a file.
    Sandbox box;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = summarize(box, c.trace);
        // Unpaired sections do not fail the run: they are reported on stderr while the table still
        // goes to stdout with status 0.
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

// What is not JSON is refused whole, with where it stops being JSON: a summary of part of a file
// would look like a complete one.
TEST(TraceSummary, RefusesWhatIsNotJsonWithItsLine) {
    // A valid event placed before the broken spot moves the error to a later line, so the expected
    // position shows that lines are really counted.
    const std::string event = "{\"name\":\"a\",\"ph\":\"B\",\"pid\":1,\"tid\":1,\"ts\":1}";
    const struct {
        const char* what;
        std::string trace;
        std::string where;
    } cases[] = {
            {"an array never closed", "[\n" + event + ",\n" + event + "\n", "line 4, column 1"},
            {"a comma before the end", "[\n" + event + ",\n]\n", "line 3, column 1"},
            {"a number JSON does not allow", "[\n" + event + ",\n{\"ts\":NaN}]",
             "line 3, column 7"},
            {"a number with a leading zero", "[\n{\"ts\":01}]", "line 2, column 8"},
            {"text", "[\n" + event + ",\nnot json\n]", "line 3, column 2"},
            {"nothing", "", "line 1, column 1"},
    };
    Sandbox box;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = summarize(box, c.trace);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        // Finding the text at position 0 checks only the start of the message; what follows
        // "syntax error" is left open.
        EXPECT_EQ(0u, r.err.find("trace-summary: " + box.path("trace.json") + ": not JSON at " +
                                 c.where + ": syntax error"))
                << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    }
    // This number is well-formed JSON but too large for a double, so the message is "cannot read"
    // and gives no position.
    RunResult huge = summarize(box, "[{\"ts\":1e999}]");
    EXPECT_EQ(1, huge.status);
    EXPECT_EQ("trace-summary: " + box.path("trace.json") +
                      ": cannot read: number overflow parsing '1e999'\n",
              huge.err);
    RunResult missing = box.run(TRACE_SUMMARY, {box.path("absent.json")});
    EXPECT_EQ(1, missing.status);
    EXPECT_EQ("trace-summary: cannot open " + box.path("absent.json") +
                      ": No such file or directory\n",
              missing.err);
}

TEST(TraceSummary, SummarizesATraceOfTheServiceAndClientsInOneFile) {
    Sandbox box;
    const std::string trace = box.path("run.json");
    // The service and each client get the same ATRACE_FILE, so their sections end up in one trace
    // and must be told apart by process and thread.
    const toolstest::RunOptions traced =
            toolstest::withEnv({"ATRACE_TAGS=0x800", "ATRACE_FILE=" + trace});
    ASSERT_TRUE(box.startManager());
    ASSERT_TRUE(box.startService(traced));
    // Two set calls and one get call account for the counts 2 and 1 below, once for the client
    // side and once for the server side.
    for (const char* name : {"first", "second"}) {
        ASSERT_EQ(0, box.zorva({"set", name, "--int", "1"}, traced).status);
    }
    ASSERT_EQ(0, box.zorva({"get", "first"}, traced).status);

    RunResult r = box.run(TRACE_SUMMARY, {trace});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err) << "every section of the run is paired";
    const std::string number = " +[0-9]+\\.[0-9]";
    // regex_match must cover the whole output, so an extra label, a missing row or another row
    // order fails the test.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("label +count +median_us +p99_us\n"
                                                   "HIDL::IZorva::GetAppFlag::client +1" +
                                                   number + number +
                                                   "\n"
                                                   "HIDL::IZorva::GetAppFlag::server +1" +
                                                   number + number +
                                                   "\n"
                                                   "HIDL::IZorva::SetAppFlag::client +2" +
                                                   number + number +
                                                   "\n"
                                                   "HIDL::IZorva::SetAppFlag::server +2" +
                                                   number + number + "\n")))
            << r.out;
}

}  // namespace
