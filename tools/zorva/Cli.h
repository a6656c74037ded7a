#pragma once

#include <stdint.h>

#include <string>

// What every subcommand of zorva shares: how it ends, how it reads its words, its common options.
namespace zorva_cli {

// Exit statuses: a found name is 0, a name never stored is 1 (get), anything that went wrong is 2.
constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitError = 2;

// Ends the subcommand: main prints the message (when there is one) as one line on stderr, prefixed
// with the subcommand, and exits with the status. Thrown only outside library callbacks.
struct Exit {
    int status;
    std::string message;
};

[[noreturn]] void fail(const std::string& message);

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
    double waitSeconds = 0;  // how long to wait for the service to appear
};

// Takes word when it is a common option (--help prints self's usage and ends with 0; --wait reads
// its value). False for any other word.
bool takeCommonOption(const char* word, Args& args, const Command& self, CommonOptions* options);

// Failures for words a subcommand does not know.
[[noreturn]] void unknownOption(const char* word, const Command& self);
[[noreturn]] void unexpectedWord(const char* word, const Command& self);

int32_t parseInt32(const char* text, const char* what);
int parseFd(const char* text);

// "no native handle", or "2 descriptors, 1 integer".
std::string describeCounts(bool hasHandle, int fds, int ints);

}  // namespace zorva_cli
