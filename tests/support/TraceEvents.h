#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Reads trace files in the Chrome JSON array format, one event object per line, strictly enough
// that a line a viewer would reject is reported as unreadable.
namespace testsupport {

struct TraceEvent {
    std::string name;
    std::string phase;
    int64_t pid = 0;
    int64_t tid = 0;
    int64_t ts = 0;
};

namespace detail {

inline void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

class Reader {
public:
    explicit Reader(const std::string& text) : mText(text) {}

    bool expect(char c) {
        if (mPos >= mText.size() || mText[mPos] != c) return false;
        ++mPos;
        return true;
    }
    bool atEnd() const { return mPos == mText.size(); }
    bool peekIs(char c) const { return mPos < mText.size() && mText[mPos] == c; }

    std::optional<std::string> string() {
        if (!expect('"')) return std::nullopt;
        std::string out;
        while (mPos < mText.size()) {
            const unsigned char c = static_cast<unsigned char>(mText[mPos++]);
            if (c == '"') return out;
            if (c < 0x20) return std::nullopt;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (mPos >= mText.size()) return std::nullopt;
            const char e = mText[mPos++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::optional<uint32_t> cp = hex4();
                    if (!cp) return std::nullopt;
                    if (*cp >= 0xD800 && *cp < 0xDC00) {
                        if (!expect('\\') || !expect('u')) return std::nullopt;
                        std::optional<uint32_t> low = hex4();
                        if (!low || *low < 0xDC00 || *low >= 0xE000) return std::nullopt;
                        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    appendUtf8(out, *cp);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<int64_t> integer() {
        const size_t start = mPos;
        if (peekIs('-')) ++mPos;
        while (mPos < mText.size() && mText[mPos] >= '0' && mText[mPos] <= '9') ++mPos;
        if (mPos == start || (mPos == start + 1 && mText[start] == '-')) return std::nullopt;
        return strtoll(mText.substr(start, mPos - start).c_str(), nullptr, 10);
    }

private:
    std::optional<uint32_t> hex4() {
        if (mPos + 4 > mText.size()) return std::nullopt;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = mText[mPos++];
            value <<= 4;
            if (h >= '0' && h <= '9') {
                value |= h - '0';
            } else if (h >= 'a' && h <= 'f') {
                value |= h - 'a' + 10;
            } else if (h >= 'A' && h <= 'F') {
                value |= h - 'A' + 10;
            } else {
                return std::nullopt;
            }
        }
        return value;
    }

    const std::string& mText;
    size_t mPos = 0;
};

}  // namespace detail

// One line of the array: an object of string and integer members, then the comma.
inline std::optional<TraceEvent> parseTraceLine(const std::string& line) {
    detail::Reader in(line);
    std::map<std::string, std::string> strings;
    std::map<std::string, int64_t> integers;
    if (!in.expect('{')) return std::nullopt;
    do {
        std::optional<std::string> key = in.string();
        if (!key || !in.expect(':')) return std::nullopt;
        if (in.peekIs('"')) {
            std::optional<std::string> value = in.string();
            if (!value) return std::nullopt;
            strings[*key] = *value;
        } else {
            std::optional<int64_t> value = in.integer();
            if (!value) return std::nullopt;
            integers[*key] = *value;
        }
    } while (in.expect(','));
    if (!in.expect('}') || !in.expect(',') || !in.atEnd()) return std::nullopt;
    if (strings.size() != 2 || !strings.count("name") || !strings.count("ph")) return std::nullopt;
    if (integers.size() != 3 || !integers.count("pid") || !integers.count("tid") ||
        !integers.count("ts")) {
        return std::nullopt;
    }
    return TraceEvent{strings["name"], strings["ph"], integers["pid"], integers["tid"],
                      integers["ts"]};
}

// The events of a trace file; false when the file does not open the array on its first line or
// any later line is not an event.
inline bool readTraceFile(const std::string& path, std::vector<TraceEvent>* events,
                          std::string* error) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line != "[") {
        *error = "first line is not \"[\": " + line;
        return false;
    }
    while (std::getline(in, line)) {
        std::optional<TraceEvent> event = parseTraceLine(line);
        if (!event) {
            *error = "not an event: " + line;
            return false;
        }
        events->push_back(*event);
    }
    return true;
}

}  // namespace testsupport
