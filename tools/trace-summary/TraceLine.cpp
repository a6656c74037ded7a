/*
 * Turns one line of text into a trace event without building a JSON tree. parseTraceLine() drives
 * a Cursor over the line, picks out five members by key and lets skipValue() walk past the rest.
 * The cursor's position is the state its reads share: a read moves it past what it accepted, and
 * the first needed part that fails ends the parse. skipValue() and skipContainer() call each other
 * for nested values, and string() hands what follows a backslash to escape().
 */
#include "TraceLine.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace trace_summary {

namespace {

// A cursor over one line of JSON: each read answers false, and goes no further, on bad input.
class Cursor {
public:
    // Keeps a reference, so text must outlive the cursor.
    explicit Cursor(const std::string& text) : mText(text) {}

    void skipSpace() {
        while (mAt < mText.size() && (mText[mAt] == ' ' || mText[mAt] == '\t' ||
                                      mText[mAt] == '\r' || mText[mAt] == '\n')) {
            ++mAt;
        }
    }
    // On a mismatch only white space is consumed, so callers can use take() to probe for an
    // optional character.
    bool take(char c) {
        skipSpace();
        if (mAt >= mText.size() || mText[mAt] != c) return false;
        ++mAt;
        return true;
    }
    bool atEnd() {
        skipSpace();
        return mAt == mText.size();
    }
    char peek() {
        skipSpace();
        return mAt < mText.size() ? mText[mAt] : '\0';
    }

    bool string(std::string* out) {
        if (!take('"')) return false;
        out->clear();
        while (mAt < mText.size()) {
            const char c = mText[mAt++];
            if (c == '"') return true;
            // The cast matters where char is signed: bytes of 0x80 and up, as in UTF-8 text, would
            // be negative and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '\\' && !escape(out)) return false;
            // For a backslash, escape() has already appended the decoded character.
            if (c != '\\') out->push_back(c);
        }
        return false;
    }

    bool number(double* out) {
        skipSpace();
        // strtod() needs the terminating NUL that c_str() provides; at the end of the text it
        // converts nothing and end equals start.
        const char* start = mText.c_str() + mAt;
        char* end = nullptr;
        *out = strtod(start, &end);
        // NaN, infinities and integers past 2^53 make no timestamps and no ids.
        if (end == start || !isfinite(*out) || fabs(*out) > 9007199254740992.0) return false;
        mAt += static_cast<size_t>(end - start);
        return true;
    }

    // Any value: string, number, literal, array or object, nested to a bounded depth.
    bool skipValue(int depth = 0) {
        // Bounds the recursion, and so the stack used, on deeply nested input: a value at depth 33
        // is refused.
        if (depth > 32) return false;
        const char c = peek();
        std::string ignoredText;
        double ignoredNumber;
        if (c == '"') return string(&ignoredText);
        if (c == '{' || c == '[') return skipContainer(depth);
        // peek() has moved mAt to the value's first character, so compare() starts there.
        for (const char* literal : {"true", "false", "null"}) {
            if (mText.compare(mAt, strlen(literal), literal) == 0) {
                mAt += strlen(literal);
                return true;
            }
        }
        return number(&ignoredNumber);
    }

private:
    bool skipContainer(int depth) {
        const char close = peek() == '{' ? '}' : ']';
        ++mAt;
        if (take(close)) return true;
        do {
            std::string key;
            if (close == '}' && (!string(&key) || !take(':'))) return false;
            if (!skipValue(depth + 1)) return false;
        } while (take(','));
        return take(close);
    }

    // The escape after a backslash; \u escapes become UTF-8 (a lone surrogate as U+FFFD).
    bool escape(std::string* out) {
        if (mAt >= mText.size()) return false;
        const char c = mText[mAt++];
        // Pairs: the character after the backslash, then the one it stands for.
        const char* simple = "\"\"\\\\//b\bf\fn\nr\rt\t";
        for (const char* p = simple; *p != '\0'; p += 2) {
            if (c == p[0]) {
                out->push_back(p[1]);
                return true;
            }
        }
        if (c != 'u') return false;
        uint32_t code = 0;
        if (!hex4(&code)) return false;
        if (code >= 0xD800 && code < 0xDC00 && mText.compare(mAt, 2, "\\u") == 0) {
            const size_t back = mAt;
            mAt += 2;
            uint32_t low = 0;
            if (hex4(&low) && low >= 0xDC00 && low < 0xE000) {
                // D83D then DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
                mAt = back;
            }
        }
        if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
        utf8(code, out);
        return true;
    }

    bool hex4(uint32_t* out) {
        if (mAt + 4 > mText.size()) return false;
        const std::string digits = mText.substr(mAt, 4);
        char* end = nullptr;
        *out = static_cast<uint32_t>(strtoul(digits.c_str(), &end, 16));
        if (end != digits.c_str() + 4 || digits[0] == '-' || digits[0] == '+') return false;
        mAt += 4;
        return true;
    }

    static void utf8(uint32_t code, std::string* out) {
        if (code < 0x80) {
            out->push_back(static_cast<char>(code));
            return;
        }
        // The number of continuation bytes, which carry six bits each. U+20AC has two: 0xE0 | 0x2
        // = E2, then 82 and AC.
        const int extra = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
        static const unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
        out->push_back(static_cast<char>(kLead[extra] | (code >> (6 * extra))));
        for (int i = extra - 1; i >= 0; --i) {
            out->push_back(static_cast<char>(0x80 | ((code >> (6 * i)) & 0x3F)));
        }
    }

    const std::string& mText;
    size_t mAt = 0;
};

}  // namespace

std::optional<TraceEvent> parseTraceLine(const std::string& line) {
    Cursor in(line);
    TraceEvent event;
    bool havePhase = false, havePid = false, haveTid = false, haveTs = false;
    if (!in.take('{')) return std::nullopt;
    if (!in.take('}')) {
        do {
            std::string key;
            if (!in.string(&key) || !in.take(':')) return std::nullopt;
            double number = 0;
            bool ok = true;
            if (key == "name") {
                ok = in.string(&event.name);
            } else if (key == "ph") {
                ok = havePhase = in.string(&event.phase);
            } else if (key == "pid") {
                ok = havePid = in.number(&number);
                event.pid = static_cast<int64_t>(number);
            } else if (key == "tid") {
                ok = haveTid = in.number(&number);
                event.tid = static_cast<int64_t>(number);
            } else if (key == "ts") {
                ok = haveTs = in.number(&event.ts);
            } else {
                ok = in.skipValue();
            }
            if (!ok) return std::nullopt;
        } while (in.take(','));
        if (!in.take('}')) return std::nullopt;
    }
    // The comma between array elements is optional, so an event without one parses too; anything
    // further but white space fails atEnd().
    in.take(',');
    if (!in.atEnd() || !havePhase || !havePid || !haveTid || !haveTs) return std::nullopt;
    return event;
}

}  // namespace trace_summary
