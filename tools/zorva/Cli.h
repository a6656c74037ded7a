// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

// What every subcommand of zorva shares: how it ends, how it reads its words, its common options.
namespace zorva_cli {

// Exit statuses, as every program of this system uses them: success, a failure of the work (a
// name not stored, no service, a refused call, a file that does not open), a usage error.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Ends the subcommand: main prints the message (when there is one) as one line on stderr, prefixed
// with the subcommand, and exits with the status; a usage error's line points at the subcommand's
// --help. Thrown only outside library callbacks.
struct Exit {
    int status;
    std::string message;
};

// A failure of the work (status 1).
[[noreturn]] void fail(const std::string& message);
// A command line that cannot be run (status 2).
[[noreturn]] void usageError(const std::string& message);

// What zorva's --help says about the options of every command and the environment it reads.
void printCommonHelp(FILE* out);

// The words of one subcommand, in order.
class Args {
public:
    Args(int argc, char** argv) : mArgc(argc), mArgv(argv) {}

    bool done() const { return mNext >= mArgc; }
    const char* next() { return mArgv[mNext++]; }
    // The word after an option that takes one, or a failure naming the option.
    const char* valueOf(const char* option);

private:
    int mArgc;
    char** mArgv;
    int mNext = 0;
};

// One subcommand: its name, a one-line summary for "zorva --help", its full help text, and what
// runs it on the words after its name.
struct Command {
    const char* name;
    const char* summary;
    const char* usage;
    int (*run)(Args& args, const Command& self);
};

// Options every subcommand takes.
struct CommonOptions {
    double waitSeconds = 0;     // how long to wait for the service to appear
    double timeoutSeconds = 5;  // how long the manager or the service may take to answer
};

// Takes word when it is a common option (--help prints self's usage and ends with 0; --wait and
// --timeout read their values). False for any other word.
bool takeCommonOption(const char* word, Args& args, const Command& self, CommonOptions* options);

// Failures for words a subcommand does not know.
[[noreturn]] void unknownOption(const char* word);
[[noreturn]] void unexpectedWord(const char* word);

int32_t parseInt32(const char* text, const char* what);
int parseFd(const char* text);

// "no native handle", or "2 descriptors, 1 integer".
std::string describeCounts(bool hasHandle, int fds, int ints);

}  // namespace zorva_cli
