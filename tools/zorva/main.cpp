// SPDX-License-Identifier: Apache-2.0
// zorva: a command-line client of android.hardware.zorva@1.0::IZorva/default.
#include <stdio.h>
#include <string.h>

#include "Cli.h"
#include "Commands.h"
#include "Printable.h"

using namespace zorva_cli;

namespace {

// Picks the command named by the first argument, runs it with the remaining words and turns its
// outcome into the process exit status. The table drives both the lookup and the help text, so an
// entry added here appears in both. A command ends early by throwing Exit, which main alone
// reports.
const Command* const kCommands[] = {&kSetCommand, &kGetCommand, &kInfoCommand};

void usage(FILE* out) {
    fputs("usage: zorva COMMAND [ARG ...]\n"
          "\n"
          "A client of android.hardware.zorva@1.0::IZorva/default: stores and fetches native\n"
          "handles (descriptors and integers) under text names.\n"
          "\n",
          out);
    for (const Command* command : kCommands)
        fprintf(out, "  %-6s %s\n", command->name, command->summary);
    fputs("\n"
          "Exit status: 0 on success, 1 when the work failed (a name not stored, no service\n"
          "manager or service, one that did not answer in time, a refused call), 2 on a usage\n"
          "error.\n"
          "\n",
          out);
    printCommonHelp(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs("zorva: missing COMMAND (see zorva --help)\n", stderr);
        return kExitUsage;
    }
    // Help that was asked for goes to stdout with success, unlike a missing command, which is a
    // usage error on stderr.
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
        strcmp(argv[1], "help") == 0) {
        usage(stdout);
        return kExitOk;
    }
    for (const Command* command : kCommands) {
        if (strcmp(argv[1], command->name) != 0) continue;
        // Skips the program and command names: "zorva set cam a" has argc 4 and leaves two words,
        // cam and a.
        Args args(argc - 2, argv + 2);
        try {
            return command->run(args, *command);
        } catch (const Exit& exit) {
            // Output already buffered comes out ahead of the error text when both streams share
            // one destination.
            fflush(stdout);
            // Names, paths and the service's own messages may carry control bytes.
            const std::string message = printable(exit.message);
            if (exit.status == kExitUsage) {
                fprintf(stderr, "zorva %s: %s (see zorva %s --help)\n", command->name,
                        message.c_str(), command->name);
            } else if (!message.empty()) {
                // An Exit with an empty message sets the status without printing anything.
                fprintf(stderr, "zorva %s: %s\n", command->name, message.c_str());
            }
            return exit.status;
        }
    }
    fprintf(stderr, "zorva: unknown command '%s' (see zorva --help)\n", argv[1]);
    return kExitUsage;
}
