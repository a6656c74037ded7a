// SPDX-License-Identifier: Apache-2.0
// zorva info: what the service says about itself through the base operations.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "Printable.h"
#include "Service.h"

namespace zorva_cli {

using ::android::hardware::hidl_array;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hidl::base::V1_0::DebugInfo;

namespace {

// Implements the info subcommand, which gathers every answer before it prints any. run sets the
// deadline once, makes its calls one after another and stops the deadline after the last. Each
// callback copies what it is given into locals, and checkCall turns the first failed call into an
// exception, so a failure leaves no partial report on standard output. Names and hashes arrive in
// separate calls and are paired by index when printed.
constexpr char kUsage[] =
        "usage: zorva info [--wait SECONDS] [--timeout SECONDS]\n"
        "\n"
        "Shows what the service reports about itself: its interface chain, descriptor, hash\n"
        "chain (hex, one per interface of the chain), debug record, and the time of one ping.\n"
        "Notes under the fields say what their values mean where it is not plain: a pid of -1\n"
        "and a ptr of 0x0 in the debug record are \"not reported\", and a hash of all zeros\n"
        "belongs to an interface whose hash was never frozen by a release.\n"
        "\n"
        "Exit status: 0 when the service answered, 1 when it did not, 2 on a usage error.\n";

std::string hex(const hidl_array<uint8_t, 32>& hash) {
    std::string text;
    // Room for two hex digits and the NUL. A byte of 10 gives "0a", so 32 bytes always give 64
    // characters, a length printNotes relies on.
    char byte[3];
    for (size_t i = 0; i < 32; ++i) {
        snprintf(byte, sizeof(byte), "%02x", hash[i]);
        text += byte;
    }
    return text;
}

const char* architecture(DebugInfo::Architecture arch) {
    switch (arch) {
        case DebugInfo::Architecture::IS_64BIT:
            return "64-bit";
        case DebugInfo::Architecture::IS_32BIT:
            return "32-bit";
        // Also covers numbers outside the enum, which can occur because the value comes from the
        // service.
        default:
            return "unknown";
    }
}

// What the values mean where they could be taken for the service's own pid or a broken hash.
void printNotes(const DebugInfo& info, const std::vector<std::string>& hashes) {
    std::vector<std::string> notes;
    // Either value alone is enough to bring up the note.
    if (info.pid == -1 || info.ptr == 0) {
        notes.push_back(
                "debug info: pid -1 and ptr 0x0 mean not reported; the service answers the base\n"
                "  interface's default record (lshal shows the pid that registered the service)");
    }
    // Compares with the exact text hex gives for 32 zero bytes. The search stops at the first
    // match, so several such hashes still give one note.
    if (std::find(hashes.begin(), hashes.end(), std::string(64, '0')) != hashes.end()) {
        notes.push_back(
                "hash chain: all zeros means that interface's hash was never frozen by a "
                "release");
    }
    // Added without a condition, so the blank line printed next is always followed by at least one
    // note.
    notes.push_back("ping: one round trip to the service, as this process measured it");
    printf("\n");
    for (const std::string& note : notes) printf("%s\n", note.c_str());
}

int run(Args& args, const Command& self) {
    CommonOptions common;
    while (!args.done()) {
        const char* word = args.next();
        if (takeCommonOption(word, args, self, &common)) continue;
        // info takes no plain words, so whatever is not a common option ends the command. Here a
        // single dash is enough to be called an option, unlike in get.
        if (word[0] == '-') unknownOption(word);
        unexpectedWord(word);
    }
    AnswerDeadline deadline(std::string("zorva ") + self.name, common.timeoutSeconds);
    auto zorva = connectService(common, &deadline);
    deadline.waitOn(kServiceName);
    std::vector<std::string> chain;
    // The names belong to the transport and are valid only during the callback, so they are copied
    // out.
    checkCall(zorva->interfaceChain([&](const hidl_vec<hidl_string>& names) {
        for (const hidl_string& name : names) chain.push_back(printable(name));
    }),
              "interfaceChain");
    std::string descriptor;
    checkCall(zorva->interfaceDescriptor(
                      [&](const hidl_string& name) { descriptor = printable(name); }),
              "interfaceDescriptor");
    std::vector<std::string> hashes;
    checkCall(zorva->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& chainHashes) {
        for (const auto& hash : chainHashes) hashes.push_back(hex(hash));
    }),
              "getHashChain");
    // The braces clear the record, so its fields have defined values even before the callback
    // assigns them.
    DebugInfo info{};
    checkCall(zorva->getDebugInfo([&](const DebugInfo& answer) { info = answer; }), "getDebugInfo");
    // A steady clock is not moved by changes to the system time, which could otherwise give a
    // wrong or negative duration.
    const auto start = std::chrono::steady_clock::now();
    checkCall(zorva->ping(), "ping");
    const std::chrono::duration<double, std::micro> ping = std::chrono::steady_clock::now() - start;
    // Has to be asked before the reference is dropped on the next line; the printing below works
    // on copies alone.
    const bool remote = zorva->isRemote();
    zorva = nullptr;
    // Stopped before the output, so that a slow reader of standard output does not use up the
    // service's time.
    deadline.stop();

    printf("remote:          %s\n", remote ? "yes" : "no");
    for (size_t i = 0; i < chain.size(); ++i) {
        // Only the first row carries the label; the others get blanks of the same width to keep
        // the column.
        printf("%s %s\n", i == 0 ? "interface chain:" : "                ", chain[i].c_str());
    }
    printf("descriptor:      %s\n", descriptor.c_str());
    // The service may report different numbers of hashes and names. With 3 hashes and 2 names, the
    // third hash is printed without a name instead of reading past the end of chain.
    for (size_t i = 0; i < hashes.size(); ++i) {
        printf("%s %s%s%s\n", i == 0 ? "hash chain:     " : "                ", hashes[i].c_str(),
               i < chain.size() ? "  " : "", i < chain.size() ? chain[i].c_str() : "");
    }
    printf("debug info:      pid %" PRId32 ", ptr 0x%" PRIx64 ", %s\n", info.pid, info.ptr,
           architecture(info.arch));
    printf("ping:            %.1f us\n", ping.count());
    printNotes(info, hashes);
    return kExitOk;
}

}  // namespace

// The name here also reaches run through self, which builds the deadline's "zorva info" from it.
const Command kInfoCommand{"info", "show the service's interface chain, hashes, debug record, ping",
                           kUsage, run};

}  // namespace zorva_cli
