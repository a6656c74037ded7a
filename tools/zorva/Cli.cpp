// SPDX-License-Identifier: Apache-2.0
#include "Cli.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <limits>

#include "RuntimeDirHelp.h"

namespace zorva_cli {

namespace {

// A day: anything longer is a typo, not a plan.
constexpr double kMaxSeconds = 86400;

// Accepts a word only when the whole of it is one decimal integer within low and high. An empty
// word leaves end at text, "12x" leaves it at the x, and a number too big for long long is clamped
// by strtoll with errno set, so each check catches a different mistake.
long long parseInteger(const char* text, long long low, long long high, const char* what) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success, so a leftover value would
    // refuse a good number.
    errno = 0;
    const long long value = strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < low || value > high) {
        usageError(std::string("bad ") + what + " '" + text + "': expected an integer from " +
                   std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
}

// Seconds from 0 (or, when zero is not allowed, above 0) up to a day.
double parseSeconds(const char* option, const char* text, bool zeroAllowed) {
    char* end = nullptr;
    errno = 0;
    const double value = strtod(text, &end);
    // strtod also reads "inf" and "nan". The isfinite test is what stops nan, because every
    // comparison with it is false and the range checks would let it through.
    if (end == text || *end != '\0' || errno != 0 || !isfinite(value) || value < 0 ||
        (value == 0 && !zeroAllowed) || value > kMaxSeconds) {
        usageError(std::string("bad ") + option + " '" + text + "': expected seconds " +
                   (zeroAllowed ? "from 0 to" : "above 0 and up to") + " 86400");
    }
    return value;
}

}  // namespace

void printCommonHelp(FILE* out) {
    fputs("Options of every command:\n"
          "  --help             this text\n"
          "  --wait SECONDS     wait that long for the service to be registered (default: 0, do\n"
          "                     not wait)\n"
          "  --timeout SECONDS  how long the service manager and the service each get to answer;\n"
          "                     one that does not ends zorva with status 1 and a line naming it\n"
          "                     (default: 5)\n"
          "\n"
          "Environment:\n",
          out);
    fputs(kRuntimeDirHelp, out);
    fputs("  ATRACE_TAGS      trace tags; 0x800 traces every call (default: 0, off)\n"
          "  ATRACE_FILE      the JSON trace file that traced calls go to (default: none)\n"
          "  HAL_INSTRUMENTATION_ENABLE  1 sends every call to instrumentation plugins (default: "
          "off)\n"
          "  HAL_INSTRUMENTATION_PATH    the folders of those plugins, separated by ':'\n"
          "  PATH             where get --exec looks for a CMD without a '/'\n",
          out);
}

void fail(const std::string& message) {
    // Throwing rather than exiting here unwinds the callers on the way to the handler, so a
    // FetchedFlag they hold closes its descriptors.
    throw Exit{kExitFailure, message};
}

void usageError(const std::string& message) {
    throw Exit{kExitUsage, message};
}

// The next word is taken whatever it looks like: in "--wait --cat" the value is "--cat", which
// parseSeconds then refuses.
const char* Args::valueOf(const char* option) {
    if (done()) usageError(std::string(option) + " needs a value");
    return next();
}

// True means the option's value has been consumed too, so the caller goes straight on to the next
// word. A repeated option overwrites the earlier value.
bool takeCommonOption(const char* word, Args& args, const Command& self, CommonOptions* options) {
    if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0) {
        fputs(self.usage, stdout);
        fputs("\n", stdout);
        printCommonHelp(stdout);
        // The exception leaves the caller's parsing loop at once, so words after --help are not
        // looked at and the service is not contacted.
        throw Exit{kExitOk, ""};
    }
    if (strcmp(word, "--wait") == 0) {
        options->waitSeconds = parseSeconds(word, args.valueOf(word), true);
        return true;
    }
    if (strcmp(word, "--timeout") == 0) {
        // Zero is refused here but allowed for --wait, where it means a single lookup.
        options->timeoutSeconds = parseSeconds(word, args.valueOf(word), false);
        return true;
    }
    return false;
}

void unknownOption(const char* word) {
    usageError(std::string("unknown option ") + word);
}

void unexpectedWord(const char* word) {
    usageError(std::string("unexpected argument '") + word + "'");
}

int32_t parseInt32(const char* text, const char* what) {
    // The cast cannot change the value, since the limits passed are those of int32_t.
    return static_cast<int32_t>(parseInteger(text, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max(), what));
}

int parseFd(const char* text) {
    return static_cast<int>(parseInteger(text, 0, std::numeric_limits<int>::max(), "descriptor"));
}

std::string describeCounts(bool hasHandle, int fds, int ints) {
    // A missing handle differs from an empty one, which reads "0 descriptors, 0 integers".
    if (!hasHandle) return "no native handle";
    return std::to_string(fds) + (fds == 1 ? " descriptor, " : " descriptors, ") +
           std::to_string(ints) + (ints == 1 ? " integer" : " integers");
}

}  // namespace zorva_cli
