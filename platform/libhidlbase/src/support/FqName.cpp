// SPDX-License-Identifier: Apache-2.0
#include "support/FqName.h"

#include <ctype.h>

namespace android::hardware::details {

namespace {

bool isIdentifier(const std::string& text) {
    if (text.empty() || isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

bool isPackage(const std::string& text) {
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        // Without a further dot the length runs to the end of the text. An empty piece, as in
        // "a..b", is no identifier and fails.
        if (!isIdentifier(text.substr(start, dot - start))) return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

bool isNumber(const std::string& text) {
    // At most nine digits, so the value fits a 32-bit int.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

bool parseFqName(const std::string& text, FqName* out) {
    size_t at = text.find('@');
    // The search starts at the '@'; a "::" before it stays in the package, where the colon is
    // refused.
    size_t colons = text.find("::", at == std::string::npos ? 0 : at);
    if (at == std::string::npos || colons == std::string::npos) return false;
    std::string version = text.substr(at + 1, colons - at - 1);
    size_t dot = version.find('.');
    // The split is at the first dot, so "1.0.1" leaves "0.1" as the minor part, which is not a
    // number.
    if (dot == std::string::npos || !isNumber(version.substr(0, dot)) ||
        !isNumber(version.substr(dot + 1))) {
        return false;
    }
    FqName parsed{text.substr(0, at), version, text.substr(colons + 2)};
    if (!isPackage(parsed.package) || !isIdentifier(parsed.name)) return false;
    *out = parsed;
    return true;
}

}  // namespace android::hardware::details
