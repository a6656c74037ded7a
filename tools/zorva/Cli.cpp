#include "Cli.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <limits>

namespace zorva_cli {

namespace {

// A day: anything longer is a typo, not a plan.
constexpr double kMaxWaitSeconds = 86400;

std::string see(const Command& self) {
    return std::string(" (see zorva ") + self.name + " --help)";
}

long long parseInteger(const char* text, long long low, long long high, const char* what) {
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < low || value > high) {
        fail(std::string("bad ") + what + " '" + text + "': expected an integer from " +
             std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
}

double parseSeconds(const char* text) {
    char* end = nullptr;
    errno = 0;
    const double value = strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !isfinite(value) || value < 0 ||
        value > kMaxWaitSeconds) {
        fail(std::string("bad --wait '") + text + "': expected seconds from 0 to 86400");
    }
    return value;
}

}  // namespace

void fail(const std::string& message) {
    throw Exit{kExitError, message};
}

const char* Args::valueOf(const char* option) {
    if (done()) fail(std::string(option) + " needs a value");
    return next();
}

bool takeCommonOption(const char* word, Args& args, const Command& self, CommonOptions* options) {
    if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0) {
        fputs(self.usage, stdout);
        throw Exit{kExitOk, ""};
    }
    if (strcmp(word, "--wait") == 0) {
        options->waitSeconds = parseSeconds(args.valueOf(word));
        return true;
    }
    return false;
}

void unknownOption(const char* word, const Command& self) {
    fail(std::string("unknown option ") + word + see(self));
}

void unexpectedWord(const char* word, const Command& self) {
    fail(std::string("unexpected argument '") + word + "'" + see(self));
}

int32_t parseInt32(const char* text, const char* what) {
    return static_cast<int32_t>(parseInteger(text, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max(), what));
}

int parseFd(const char* text) {
    return static_cast<int>(parseInteger(text, 0, std::numeric_limits<int>::max(), "descriptor"));
}

std::string describeCounts(bool hasHandle, int fds, int ints) {
    if (!hasHandle) return "no native handle";
    return std::to_string(fds) + (fds == 1 ? " descriptor, " : " descriptors, ") +
           std::to_string(ints) + (ints == 1 ? " integer" : " integers");
}

}  // namespace zorva_cli
