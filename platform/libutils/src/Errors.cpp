// SPDX-License-Identifier: Apache-2.0
#include <utils/Errors.h>

#include <string.h>

namespace android {

// Maps a status to its enumerator's name, or to its number when no name is known.
std::string statusToString(status_t s) {
// #x takes the argument as spelled, so each label and its text cannot drift apart.
#define STATUS_CASE(x) \
    case x:            \
        return #x
    switch (s) {
        STATUS_CASE(OK);
        STATUS_CASE(UNKNOWN_ERROR);
        STATUS_CASE(NO_MEMORY);
        STATUS_CASE(INVALID_OPERATION);
        STATUS_CASE(BAD_VALUE);
        STATUS_CASE(BAD_TYPE);
        STATUS_CASE(NAME_NOT_FOUND);
        STATUS_CASE(PERMISSION_DENIED);
        STATUS_CASE(NO_INIT);
        STATUS_CASE(ALREADY_EXISTS);
        STATUS_CASE(DEAD_OBJECT);
        STATUS_CASE(FAILED_TRANSACTION);
        STATUS_CASE(BAD_INDEX);
        STATUS_CASE(NOT_ENOUGH_DATA);
        STATUS_CASE(WOULD_BLOCK);
        STATUS_CASE(TIMED_OUT);
        STATUS_CASE(UNKNOWN_TRANSACTION);
        STATUS_CASE(FDS_NOT_ALLOWED);
        STATUS_CASE(UNEXPECTED_NULL);
    }
#undef STATUS_CASE
    // Small negative values are taken as negated errno: -5 gives "Unknown error -5" plus
    // strerror(5) in parentheses, while 7 gives the number alone.
    return "Unknown error " + std::to_string(s) +
           (s < 0 && s > -4096 ? std::string(" (") + strerror(-s) + ")" : std::string());
}

}  // namespace android
