// SPDX-License-Identifier: Apache-2.0
// zorva get: whether a name is stored and what its handle holds; or the first descriptor's data;
// or a program run with the handle's descriptors.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Activation.h"
#include "Cli.h"
#include "Commands.h"
#include "FdInfo.h"
#include "Fetch.h"
#include "Printable.h"
#include "Service.h"

namespace zorva_cli {

namespace {

// Implements the get subcommand. run parses the words, then connects and fetches under a deadline,
// and finally takes one of three paths: it prints a description, copies the first descriptor to
// standard output, or hands all descriptors to runActivated. One FetchedFlag in run owns the
// descriptors throughout, and runActivated empties it after closing them. Errors on the way leave
// as exceptions, which run does not catch.
constexpr char kUsage[] =
        "usage: zorva get NAME [--wait SECONDS] [--timeout SECONDS]\n"
        "                 [--cat | --exec CMD [ARG ...]]\n"
        "\n"
        "Fetches the handle stored under NAME. Without options, prints whether NAME is stored\n"
        "and, for each descriptor of the handle, what it refers to and its open mode, then the\n"
        "integers.\n"
        "\n"
        "  --cat            copy what the first descriptor reads to standard output (a file\n"
        "                   is read from its offset without moving it, so every reader of the\n"
        "                   stored file sees the same data)\n"
        "  --exec CMD ...   run CMD with the descriptors as 3, 4, ... and LISTEN_FDS and\n"
        "                   LISTEN_PID set for socket activation; exits with CMD's status.\n"
        "                   Every word after CMD is CMD's own.\n"
        "\n"
        "Exit status: 0 when NAME is stored (with --exec: CMD's status), 1 when it is not or the\n"
        "call failed, 2 on a usage error.\n";

struct GetOptions {
    CommonOptions common;
    std::string name;
    bool haveName = false;
    bool cat = false;
    // Also serves as the switch for --exec: parse puts at least CMD in it, so empty means the
    // option was not given.
    std::vector<std::string> exec;
};

GetOptions parse(Args& args, const Command& self) {
    GetOptions options;
    while (!args.done()) {
        const char* word = args.next();
        if (takeCommonOption(word, args, self, &options.common)) continue;
        if (strcmp(word, "--cat") == 0) {
            options.cat = true;
        } else if (strcmp(word, "--exec") == 0) {
            // valueOf insists on a CMD, then the loop takes all the remaining words. NAME and
            // get's own options must therefore come before --exec: in "get x --exec ls --cat" the
            // --cat goes to ls.
            options.exec.push_back(args.valueOf(word));
            while (!args.done()) options.exec.push_back(args.next());
        } else if (word[0] == '-' && word[1] == '-') {
            // Only two dashes mark an unknown option here, so a NAME such as "-x" is accepted;
            // "-h" is not, as takeCommonOption has already claimed it.
            unknownOption(word);
        } else if (!options.haveName) {
            options.name = word;
            options.haveName = true;
        } else {
            unexpectedWord(word);
        }
    }
    if (!options.haveName) usageError("missing NAME");
    if (options.cat && !options.exec.empty()) usageError("--cat and --exec exclude each other");
    return options;
}

void writeAll(const char* data, size_t size) {
    while (size > 0) {
        // write may take only part of the data, so the loop goes on from the first byte not yet
        // written. An interrupted call wrote nothing and is simply repeated.
        const ssize_t n = write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(std::string("cannot write to standard output: ") + strerror(errno));
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Positional reads leave the offset, shared with every other holder of the file, where it was;
// what cannot seek (pipes, sockets) is read as a stream.
void copyToStdout(int fd) {
    // Seeking by 0 moves nothing: it returns the current offset, or -1 for a descriptor that
    // cannot seek, which selects plain reads below.
    off_t offset = lseek(fd, 0, SEEK_CUR);
    const bool positional = offset >= 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = positional ? pread(fd, buffer, sizeof(buffer), offset)
                                     : read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail("cannot read descriptor 0, " + describeFd(fd) + ": " + strerror(errno));
        }
        // Zero bytes means the end of a file, or for a pipe that every writer has closed it; until
        // then a read from a pipe may block.
        if (n == 0) return;
        writeAll(buffer, static_cast<size_t>(n));
        // Needed by pread, which does not advance by itself. From offset 100, a full buffer of
        // 65536 bytes makes the next read start at 65636. In stream mode the value is not used.
        offset += n;
    }
}

void print(const std::string& name, const FetchedFlag& flag) {
    printf("%s: stored, %s\n", printable(name).c_str(),
           describeCounts(flag.hasHandle, static_cast<int>(flag.fds.size()),
                          static_cast<int>(flag.ints.size()))
                   .c_str());
    for (size_t i = 0; i < flag.fds.size(); ++i) {
        // The number shown is the position in the handle, counted from 0, not the descriptor's
        // number in this process.
        printf("  fd %zu: %s\n", i, describeFd(flag.fds[i]).c_str());
    }
    for (size_t i = 0; i < flag.ints.size(); ++i) printf("  int %zu: %d\n", i, flag.ints[i]);
}

int run(Args& args, const Command& self) {
    const GetOptions options = parse(args, self);
    FetchedFlag flag;
    {
        // The deadline lives only in this block, since copying a stream or running a program may
        // rightly take much longer than an answer from the service.
        AnswerDeadline deadline(std::string("zorva ") + self.name, options.common.timeoutSeconds);
        auto zorva = connectService(options.common, &deadline);
        // connectService has stopped the deadline by the time it returns, so it is set again here,
        // now naming the service instead of the manager.
        deadline.waitOn(kServiceName);
        fetchFlag(*zorva, options.name, &flag);
        zorva = nullptr;
    }
    // A failure of the work, the same with or without --cat and --exec.
    if (!flag.stored) fail(options.name + " is not stored");
    if (!options.cat && options.exec.empty()) {
        print(options.name, flag);
        return kExitOk;
    }
    if (options.cat) {
        // Covers both a missing handle and one with integers only. --exec has no such check: its
        // program then runs with LISTEN_FDS=0.
        if (flag.fds.empty()) fail(options.name + " holds no descriptor to read");
        copyToStdout(flag.fds[0]);
        return kExitOk;
    }
    // The program's own status, whatever it is: the name was found and the program ran.
    return runActivated(&flag.fds, options.exec);
}

}  // namespace

const Command kGetCommand{"get", "fetch a name: describe, --cat or --exec its descriptors", kUsage,
                          run};

}  // namespace zorva_cli
