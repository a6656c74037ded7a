// SPDX-License-Identifier: Apache-2.0
// The zorva client against a real service manager and service, each in its own process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "FdCount.h"
#include "PipeProbe.h"
#include "Spawn.h"
#include "StopProcess.h"
#include "TestRuntime.h"
#include "ToolRunner.h"
#include "Wait.h"

namespace {

using namespace std::chrono_literals;

using testsupport::Pipe;
using toolstest::RunResult;
using toolstest::Sandbox;

// Returned as text because it is compared with the "pipe:[inode]" form that zorva prints for a
// pipe. If fstat fails, the "?" cannot match a real inode number.
std::string inode(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? std::to_string(st.st_ino) : "?";
}

// One line on stderr, nothing on stdout: what every failure of zorva looks like.
void expectOneErrorLine(const RunResult& r, int status, const std::string& line) {
    EXPECT_EQ(status, r.status) << r.err;
    EXPECT_EQ(line + "\n", r.err);
    EXPECT_EQ("", r.out);
}

// Gives each test a fresh sandbox. It is created after the base's SetUp and destroyed before the
// base's TearDown, so at both ends the base sees this process without the sandbox.
class ZorvaCliTest : public testsupport::FdLeakTest {
protected:
    void SetUp() override {
        FdLeakTest::SetUp();
        mBox = std::make_unique<Sandbox>();
    }
    void TearDown() override {
        mBox.reset();
        FdLeakTest::TearDown();
    }
    // The manager comes first because the service registers with it; if it does not start, the
    // service is not tried.
    bool startAll() { return mBox->startManager() && mBox->startService(); }
    // The service lets go of what a request brought only after its reply is out, so a count
    // read as soon as the client has its answer may still include it.
    bool serviceComesToFdsOn(int fd, size_t count) {
        // The count must be reached exactly within 10 s. Passing 0 therefore waits until the
        // service has let go of the file.
        return testsupport::waitUntil([&] { return mBox->serviceFdsOn(fd) == count; }, 10s);
    }
    // Held by pointer so that TearDown can destroy it at a chosen moment; a plain member would
    // live until the fixture itself is destroyed.
    std::unique_ptr<Sandbox> mBox;
};

TEST_F(ZorvaCliTest, FilesAreStoredWithTheirModeAndIntegersAndReadBack) {
    ASSERT_TRUE(startAll());
    const std::string file = mBox->path("greeting.txt");
    std::ofstream(file) << "hello from a file\n";

    // The second integer is the smallest a 32-bit int can hold. Its leading minus must be read as
    // the value of --int and not as another option.
    RunResult set = mBox->zorva({"set", "files", file, "--int", "7", "--int", "-2147483648"});
    EXPECT_EQ(0, set.status) << set.err;
    EXPECT_EQ("files: stored 1 descriptor, 2 integers\n", set.out);

    RunResult get = mBox->zorva({"get", "files"});
    EXPECT_EQ(0, get.status) << get.err;
    EXPECT_EQ(
            "files: stored, 1 descriptor, 2 integers\n"
            "  fd 0: " +
                    file +
                    " (read-only)\n"
                    "  int 0: 7\n"
                    "  int 1: -2147483648\n",
            get.out);

    // Every fetched copy shares the service's file offset: reading must not move it.
    for (int i = 0; i < 2; ++i) {
        // A second --cat would print nothing if the first had advanced the shared offset, hence
        // the two rounds.
        RunResult cat = mBox->zorva({"get", "files", "--cat"});
        EXPECT_EQ(0, cat.status) << cat.err;
        EXPECT_EQ("hello from a file\n", cat.out);
    }

    // Storing under a name already in use replaces the whole entry: the two integers from before
    // are gone in the listing below. The same path given twice gives two descriptors, both opened
    // for writing as well.
    ASSERT_EQ(0, mBox->zorva({"set", "files", "--write", file, file}).status);
    EXPECT_EQ(
            "files: stored, 2 descriptors, 0 integers\n"
            "  fd 0: " +
                    file +
                    " (read-write)\n"
                    "  fd 1: " +
                    file + " (read-write)\n",
            mBox->zorva({"get", "files"}).out);
}

TEST_F(ZorvaCliTest, APipeStoredByOneProcessIsWrittenByAnother) {
    ASSERT_TRUE(startAll());
    Pipe pipe;
    // The option names a descriptor by number, so the client must inherit the write end under that
    // same number.
    RunResult set = mBox->zorva({"set", "pipe", "--fd", std::to_string(pipe.writeFd())},
                                toolstest::inheriting({pipe.writeFd()}));
    ASSERT_EQ(0, set.status) << set.err;
    // This process must give up its own write end, otherwise the reader could not see the end of
    // the file later in the test.
    pipe.closeWrite();
    // Both ends of a pipe share one inode, so counting through the read end finds the write end
    // that the service holds.
    EXPECT_TRUE(serviceComesToFdsOn(pipe.readFd(), 1)) << "the service keeps one copy";

    RunResult get = mBox->zorva({"get", "pipe"});
    EXPECT_EQ(0, get.status) << get.err;
    EXPECT_EQ(
            "pipe: stored, 1 descriptor, 0 integers\n"
            "  fd 0: pipe:[" +
                    inode(pipe.readFd()) + "] (write-only)\n",
            get.out);

    // The fetched descriptor reaches the program as number 3, the first after the standard ones,
    // which is why the shell writes to >&3.
    RunResult exec = mBox->zorva({"get", "pipe", "--exec", "sh", "-c", "printf through >&3"});
    EXPECT_EQ(0, exec.status) << exec.err;
    // The count is still 1 after the client and its program have ended: fetching added no lasting
    // copy in the service.
    EXPECT_TRUE(serviceComesToFdsOn(pipe.readFd(), 1)) << "fetched copies are the client's";
    char buffer[16] = {};
    // The text "through" is 7 bytes long. The zeroed 16-byte buffer keeps a terminator behind it
    // for the string comparison.
    EXPECT_EQ(7, read(pipe.readFd(), buffer, sizeof(buffer)));
    EXPECT_STREQ("through", buffer);

    // The program's own status comes back; LISTEN_* describe the handed descriptors.
    RunResult status =
            mBox->zorva({"get", "pipe", "--exec", "sh", "-c", "echo $LISTEN_FDS; exit 7"},
                        toolstest::withEnv({"LISTEN_FDS=9", "LISTEN_FDNAMES=stale"}));
    EXPECT_EQ(7, status.status);
    EXPECT_EQ("1\n", status.out);

    // Once the service drops its copy (off its serving thread, soon after the call), no other is
    // left anywhere: the reader sees the end.
    ASSERT_EQ(0, mBox->zorva({"set", "pipe", "--int", "1"}).status);
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::seesEndOfFile(pipe.readFd()); },
                                       std::chrono::seconds(20)));
    EXPECT_TRUE(serviceComesToFdsOn(pipe.readFd(), 0));
}

TEST_F(ZorvaCliTest, AListeningSocketIsHandedToAnActivatedProgram) {
    ASSERT_TRUE(startAll());
    const std::string socketPath = mBox->path("activated.sock");
    // The listener is close-on-exec, so it reaches a child only where the test lists it as
    // inherited.
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The address was zeroed, so copying at most one byte less than the field leaves a terminator
    // in place.
    strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, listen(listener, 1));
    ASSERT_EQ(0, mBox->zorva({"set", "listener", "--fd", std::to_string(listener)},
                             toolstest::inheriting({listener}))
                         .status);
    // From here the socket stays open only through what the service stored, so the later
    // connection shows that the service keeps it listening.
    close(listener);

    // Inode numbers differ from run to run, so a pattern is searched for; the access mode and the
    // socket's kind and state are fixed text.
    EXPECT_EQ(std::regex_search(mBox->zorva({"get", "listener"}).out,
                                std::regex("fd 0: socket:\\[[0-9]+\\] \\(read-write, unix "
                                           "stream, listening\\)")),
              true);

    const std::string out = mBox->path("activated.out");
    // zorva runs the program itself: in a cross build it must be handed the emulator's words.
    std::vector<std::string> args{"get", "listener", "--exec"};
    for (const std::string& word : testsupport::programCommand({ACCEPT_ONCE})) args.push_back(word);
    // Started as a Child rather than through zorva(), which would wait for the exit: the program
    // waits for a connection that this test makes only afterwards.
    toolstest::Child activated(ZORVA, args, {}, out, mBox->path("activated.err"));
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The connection does not depend on the program having reached accept(): the socket is already
    // listening, and the kernel queues the client until then.
    ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    // Bounded, so that a program that refused the socket fails the test instead of hanging it.
    struct pollfd ready = {client, POLLIN, 0};
    // Reading one byte less than the zeroed buffer holds keeps the reply terminated. If nothing
    // arrives in 10 s it stays empty and fails the match below.
    char reply[64] = {};
    if (poll(&ready, 1, 10000) == 1) {
        EXPECT_GT(read(client, reply, sizeof(reply) - 1), 0);
    }
    close(client);
    EXPECT_EQ(0, activated.wait()) << toolstest::readFile(mBox->path("activated.err"));
    EXPECT_TRUE(std::regex_match(reply, std::regex("accepted by [0-9]+\n"))) << reply;
}

TEST_F(ZorvaCliTest, EmptyHandleNoHandleAndANameNeverStored) {
    ASSERT_TRUE(startAll());
    // A handle with nothing in it and no handle at all are different values; each must come back
    // as it was stored, worded differently by set and by get.
    EXPECT_EQ("empty: stored 0 descriptors, 0 integers\n", mBox->zorva({"set", "empty"}).out);
    EXPECT_EQ("null: stored no native handle\n", mBox->zorva({"set", "null", "--null"}).out);

    RunResult empty = mBox->zorva({"get", "empty"});
    EXPECT_EQ(0, empty.status);
    EXPECT_EQ("empty: stored, 0 descriptors, 0 integers\n", empty.out);
    RunResult null = mBox->zorva({"get", "null"});
    EXPECT_EQ(0, null.status);
    EXPECT_EQ("null: stored, no native handle\n", null.out);
    // An empty handle can be listed with status 0, but --cat has nothing to read and so fails.
    expectOneErrorLine(mBox->zorva({"get", "empty", "--cat"}), 1,
                       "zorva get: empty holds no descriptor to read");

    // A failure of the work, said the same way whatever was asked of what it would have got.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"get", "never stored"},
                                               {"get", "never stored", "--cat"},
                                               {"get", "never stored", "--exec", "true"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        expectOneErrorLine(mBox->zorva(args), 1, "zorva get: never stored is not stored");
    }
}

// Names show their control bytes and backslashes escaped, in zorva's lines as in the service's.
TEST_F(ZorvaCliTest, NamesAreShownEscapedAsTheServiceLogsThem) {
    ASSERT_TRUE(startAll());
    const struct {
        std::string name;
        // A newline in a name shows as the four characters \x0a. Backslashes are doubled so that a
        // name which really contains the text \x0a cannot be mistaken for one with a newline.
        std::string shown;
    } names[] = {{"a\nb", "a\\x0ab"},
                 {"tab\there", "tab\\x09here"},
                 {"back\\slash", "back\\\\slash"},
                 {"\x1b]0;owned\x07\x1b[2K", "\\x1b]0;owned\\x07\\x1b[2K"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.shown);
        RunResult set = mBox->zorva({"set", n.name, "--int", "1"});
        EXPECT_EQ(0, set.status) << set.err;
        EXPECT_EQ(n.shown + ": stored 0 descriptors, 1 integer\n", set.out);
        RunResult get = mBox->zorva({"get", n.name});
        EXPECT_EQ(n.shown + ": stored, 0 descriptors, 1 integer\n  int 0: 1\n", get.out);
        // The added "?" makes a name that was not stored, which takes the escaping through the
        // error line too.
        expectOneErrorLine(mBox->zorva({"get", n.name + "?"}), 1,
                           "zorva get: " + n.shown + "? is not stored");
        // The comma closes the match: a logged look-up of the name with "?" added has that
        // character before any comma and cannot stand in for the stored name.
        EXPECT_NE(std::string::npos,
                  toolstest::readFile(mBox->path("service.out")).find("name " + n.shown + ","));
    }
}

TEST_F(ZorvaCliTest, InfoShowsTheBaseOperations) {
    ASSERT_TRUE(startAll());
    RunResult info = mBox->zorva({"info"});
    EXPECT_EQ(0, info.status) << info.err;
    const std::string zeros(64, '0');
    // The whole output must match. Since a dot does not match a newline in this regex syntax, each
    // ".*" stays within its line and an extra line fails. The pid pattern admits a minus sign
    // because -1 is a possible answer.
    EXPECT_TRUE(std::regex_match(
            info.out, std::regex("remote:          yes\n"
                                 "interface chain: android.hardware.zorva@1.0::IZorva\n"
                                 "                 android.hidl.base@1.0::IBase\n"
                                 "descriptor:      android.hardware.zorva@1.0::IZorva\n"
                                 "hash chain:      " +
                                 zeros +
                                 "  android.hardware.zorva@1.0::IZorva\n"
                                 "                 [0-9a-f]{64}  android.hidl.base@1.0::IBase\n"
                                 "debug info:      pid -?[0-9]+, ptr 0x[0-9a-f]+, 64-bit\n"
                                 "ping:            [0-9]+\\.[0-9] us\n"
                                 "\n"
                                 "debug info: pid -1 and ptr 0x0 mean not reported; .*\n"
                                 "  interface's default record \\(lshal shows the pid .*\n"
                                 "hash chain: all zeros means .*\n"
                                 "ping: one round trip .*\n")))
            << info.out;
}

TEST_F(ZorvaCliTest, WithoutAServiceEachCommandFailsAtOnceInOneLine) {
    for (const char* command : {"set", "get", "info"}) {
        std::vector<std::string> args{command};
        // Without a NAME, set and get would stop at a usage error with status 2 before looking for
        // a manager; info takes no argument.
        if (args[0] != "info") args.push_back("name");
        expectOneErrorLine(mBox->zorva(args), 1,
                           std::string("zorva ") + command +
                                   ": no service manager runs (start hwservicemanager, as "
                                   "scripts/run does)");
    }
    ASSERT_TRUE(mBox->startManager());
    // With a manager present the failure changes: the client now waits for the registration, and
    // the message repeats the given 0.2 s.
    expectOneErrorLine(mBox->zorva({"get", "name", "--wait", "0.2"}), 1,
                       "zorva get: android.hardware.zorva@1.0::IZorva/default is not registered "
                       "after waiting 0.2 s");
}

// A peer that never answers, the manager stopped or a registered service that takes no call,
// holds no command past its --timeout: one line names who did not answer.
TEST_F(ZorvaCliTest, ASilentManagerOrServiceEndsEachCommandAtItsTimeout) {
    // The commands, each with its timeout: a stopped manager never answers, so any will do; the
    // look-up before the silent service must still be answered on a busy machine.
    const auto commands = [](const std::string& timeout) {
        // Both options and their values are built per call, so the same three commands serve the
        // silent manager with 0.5 s and the silent service with 2 s.
        return std::vector<std::vector<std::string>>{{"set", "name", "--timeout", timeout},
                                                     {"get", "name", "--timeout", timeout},
                                                     {"info", "--timeout", timeout}};
    };
    ASSERT_TRUE(mBox->startManager());
    // A stopped process keeps its sockets open, so the clients meet silence here rather than the
    // "no service manager runs" failure.
    ASSERT_TRUE(testsupport::stopProcess(mBox->managerPid()));
    for (const auto& args : commands("0.5")) {
        SCOPED_TRACE(args[0]);
        expectOneErrorLine(
                mBox->zorva(args), 1,
                "zorva " + args[0] + ": the service manager did not answer within 0.5 s");
    }
    // No timeout is passed to lshal, so the 5 s in its message is its own limit.
    expectOneErrorLine(mBox->run(testsupport::lshalPath(), {}), 1,
                       "lshal: the service manager did not answer within 5 s");
    // The manager has to run again before the next step, because the silent service registers with
    // it and the readiness check lists its table.
    ASSERT_EQ(0, kill(mBox->managerPid(), SIGCONT));

    // Starting succeeds although this service answers no call, since readiness is judged from the
    // manager's listing.
    ASSERT_TRUE(mBox->startServiceProgram(ODD_PEER, {"silent-service"}));
    for (const auto& args : commands("2")) {
        SCOPED_TRACE(args[0]);
        expectOneErrorLine(mBox->zorva(args), 1,
                           "zorva " + args[0] +
                                   ": android.hardware.zorva@1.0::IZorva/default did not answer "
                                   "within 2 s");
    }
}

// What a service or a manager answers (exception messages, names) reaches the terminal escaped,
// in one line: it cannot retitle the terminal, wipe a line or forge one.
TEST_F(ZorvaCliTest, TextFromAnotherProcessIsPrintedEscaped) {
    // The backslashes are doubled in the source, so this is the harmless escaped text expected on
    // the terminal, not the control bytes themselves.
    const std::string hostile = "\\x1b]0;owned\\x07\\x0d\\x1b[2Kforged\\x0aline";
    const auto controlBytes = [](const std::string& text) {
        // Newlines are left out of this count and checked separately. Taking each byte as unsigned
        // keeps UTF-8 bytes from 0x80 up from turning negative and being counted as control bytes.
        return std::count_if(text.begin(), text.end(),
                             [](unsigned char c) { return c < 0x20 && c != '\n'; });
    };
    {
        // The block bounds the life of this peer: leaving it kills the process before the real
        // manager starts in the same folder.
        toolstest::Child manager(ODD_PEER, {"hostile-manager"}, {}, mBox->path("odd.out"),
                                 mBox->path("odd.err"));
        // This peer takes the manager's place, so there is no registration to poll for; its own
        // "ready" line is the signal. Until the file has that line, the comparison simply fails
        // and is repeated.
        ASSERT_TRUE(testsupport::waitUntil(
                [&] { return toolstest::readFile(mBox->path("odd.out")) == "ready\n"; }, 10s));
        RunResult lshal = mBox->run(testsupport::lshalPath(), {});
        EXPECT_EQ(0, lshal.status) << lshal.err;
        EXPECT_EQ(0, controlBytes(lshal.out)) << lshal.out;
        // Two lines in all: the newline inside the hostile name must not have produced a third.
        EXPECT_EQ(2, std::count(lshal.out.begin(), lshal.out.end(), '\n')) << lshal.out;
        // The row ends with the pid of the peer, which ties the entry to this process and shows
        // that text after the forged newline is still on the same line.
        EXPECT_NE(std::string::npos,
                  lshal.out.find("android.hardware.zorva@1.0::IZorva" + hostile + "  default" +
                                 hostile + "  " + std::to_string(manager.pid()) + "\n"))
                << lshal.out;
    }

    ASSERT_TRUE(mBox->startManager());
    ASSERT_TRUE(mBox->startServiceProgram(ODD_PEER, {"hostile-service"}));
    for (const char* command : {"set", "get"}) {
        SCOPED_TRACE(command);
        RunResult r = mBox->zorva({command, "name"});
        // The call itself fails here, and the service's text is carried in the error message, so
        // stdout stays empty and stderr must still be a single line.
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
        EXPECT_EQ(0, controlBytes(r.err)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(hostile)) << r.err;
    }
    RunResult info = mBox->zorva({"info"});
    // Unlike set and get, info succeeds: the hostile text arrives as part of the descriptor and is
    // shown on stdout, which is why that stream is examined.
    EXPECT_EQ(0, info.status) << info.err;
    EXPECT_EQ(0, controlBytes(info.out)) << info.out;
    EXPECT_NE(std::string::npos,
              info.out.find("descriptor:      android.hardware.zorva@1.0::IZorva" + hostile + "\n"))
            << info.out;
}

TEST_F(ZorvaCliTest, WaitLetsTheServiceComeUpLater) {
    ASSERT_TRUE(mBox->startManager());
    // The client must already be running while the service comes up, so it is a Child and not a
    // zorva() call, which would return only after the exit.
    toolstest::Child waiting(ZORVA, {"info", "--wait", "30"}, {}, mBox->path("wait.out"),
                             mBox->path("wait.err"));
    // A plain expectation lets the test go on to collect the client's status and error text even
    // if the service was not seen in time.
    EXPECT_TRUE(mBox->startService());
    EXPECT_EQ(0, waiting.wait()) << toolstest::readFile(mBox->path("wait.err"));
}

// Errors need no service: each is one line naming the command; a usage error (status 2) points at
// the command's --help, a failure of the work is status 1.
TEST_F(ZorvaCliTest, BadUsageIsOneClearLine) {
    Pipe closed;
    // The number is noted while the pipe is open and becomes invalid when the read end is closed.
    // No descriptor is listed as inherited below, so the program does not receive one under that
    // number.
    const std::string notOpen = std::to_string(closed.readFd());
    closed.closeRead();
    // The range cases sit just outside the limits: -1 is one below the lowest descriptor,
    // 2147483648 one above the largest int. A timeout of 0 is refused, while the message for
    // --wait names 0 as its lowest value.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string line;
    } cases[] = {
            {{}, 2, "zorva: missing COMMAND (see zorva --help)"},
            {{"frobnicate"}, 2, "zorva: unknown command 'frobnicate' (see zorva --help)"},
            {{"set"}, 2, "zorva set: missing NAME (see zorva set --help)"},
            {{"set", "x", "--fd", "-1"},
             2,
             "zorva set: bad descriptor '-1': expected an integer from 0 to 2147483647 (see zorva "
             "set --help)"},
            {{"set", "x", "--int", "2147483648"},
             2,
             "zorva set: bad integer '2147483648': expected an integer from -2147483648 to "
             "2147483647 (see zorva set --help)"},
            {{"set", "x", "--int"}, 2, "zorva set: --int needs a value (see zorva set --help)"},
            {{"set", "x", "--null", "--int", "1"},
             2,
             "zorva set: --null stores no handle: it takes no PATH, --fd or --int (see zorva set "
             "--help)"},
            {{"set", "x", "--bogus"},
             2,
             "zorva set: unknown option --bogus (see zorva set --help)"},
            {{"get"}, 2, "zorva get: missing NAME (see zorva get --help)"},
            {{"get", "x", "y"}, 2, "zorva get: unexpected argument 'y' (see zorva get --help)"},
            {{"get", "x", "--cat", "--exec", "true"},
             2,
             "zorva get: --cat and --exec exclude each other (see zorva get --help)"},
            {{"get", "x", "--wait", "soon"},
             2,
             "zorva get: bad --wait 'soon': expected seconds from 0 to 86400 (see zorva get "
             "--help)"},
            {{"info", "--timeout", "0"},
             2,
             "zorva info: bad --timeout '0': expected seconds above 0 and up to 86400 (see zorva "
             "info --help)"},
            {{"set", "x", "--timeout"},
             2,
             "zorva set: --timeout needs a value (see zorva set --help)"},
            {{"info", "extra"},
             2,
             "zorva info: unexpected argument 'extra' (see zorva info --help)"},
            {{"set", "x", "--fd", notOpen}, 1, "zorva set: descriptor " + notOpen + " is not open"},
            {{"set", "x", "/nonexistent/file"},
             1,
             "zorva set: cannot open /nonexistent/file: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // No manager has been started, so each expected line also shows that the check comes
        // before any contact with one; otherwise the message would be that no service manager
        // runs.
        expectOneErrorLine(mBox->zorva(c.args), c.status, c.line);
    }
}

TEST_F(ZorvaCliTest, EveryCommandHasHelp) {
    for (const char* command : {"set", "get", "info"}) {
        RunResult r = mBox->zorva({command, "--help"});
        EXPECT_EQ(0, r.status);
        // Position 0 means the usage line opens the output; the rest of the help text is not fixed
        // by this test.
        EXPECT_EQ(0u, r.out.find(std::string("usage: zorva ") + command)) << r.out;
        EXPECT_EQ("", r.err);
    }
    RunResult top = mBox->zorva({"--help"});
    EXPECT_EQ(0, top.status);
    for (const char* command : {"set", "get", "info"}) {
        // The two spaces before and the one after the name look for the command as an entry in a
        // list, so a mention inside a longer word does not count.
        EXPECT_NE(std::string::npos, top.out.find(std::string("  ") + command + " ")) << top.out;
    }
}

}  // namespace
