// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// Appends text as the inside of a JSON string: quotes, backslashes and control characters
// escaped, and each byte that is not part of valid UTF-8 replaced by U+FFFD, so that one odd name
// cannot make a whole trace file unreadable.
__attribute__((visibility("hidden"))) void appendJsonEscaped(std::string& out,
                                                             const std::string& text);
