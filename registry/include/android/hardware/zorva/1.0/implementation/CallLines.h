// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <string.h>

#include <hidl/HidlSupport.h>

namespace android::hardware::zorva::V1_0::implementation {

// The lines one call writes to standard output, gathered and written out together with one
// write before the call answers: the service ends by a kill, and a client that got its answer
// must find the call's lines complete. Names show their control bytes (below 0x20, and 0x7f) as
// \xNN and a backslash as \\, so that no name can end a line or forge one. Memory comes from
// nothrow allocations: lines it could not get the memory for are marked failed, not thrown.
class CallLines {
public:
    CallLines() = default;
    ~CallLines();
    CallLines(const CallLines&) = delete;
    CallLines& operator=(const CallLines&) = delete;

    CallLines& text(const char* text) {
        append(text, strlen(text));
        return *this;
    }
    CallLines& name(const hidl_string& name);
    CallLines& number(int value);
    // Appends again what was gathered from offset begin to end (as size() told them): a line
    // that starts as one before it, without composing that start anew.
    CallLines& repeat(size_t begin, size_t end) {
        const size_t size = end - begin;
        if (size >= mCapacity - mSize && !grow(size)) return *this;
        // After grow(): the bytes to repeat are in the buffer that now holds the lines.
        memcpy(mText + mSize, mText + begin, size);
        mSize += size;
        return *this;
    }

    // How much is gathered: where what is appended next begins.
    size_t size() const { return mSize; }

    // Whether some of the lines gathered since the last writeOut() or drop() lacked memory.
    bool failed() const { return mFailed; }

    // Writes the gathered lines out and starts over. When standard output does not take them
    // (its reader is gone, or it stays full), they are lost and the call goes on; the first
    // loss after lines went out is said once on standard error.
    void writeOut();

    // Starts over without writing, after a failed allocation left the lines half made.
    void drop();

private:
    // One test on the way of every append: it asks for more room than it needs, and where there is
    // no buffer (none yet, or the lines failed) there is no room at all.
    void append(const char* data, size_t size) {
        if (size < mCapacity - mSize) {
            memcpy(mText + mSize, data, size);
            mSize += size;
        } else {
            appendGrowing(data, size);
        }
    }
    void appendGrowing(const char* data, size_t size);
    // Makes room for more bytes; false when it cannot (and the lines are failed).
    bool grow(size_t more);
    // Lines that lacked memory go whole, with their buffer: nothing is appended until drop().
    void fail();

    char* mText = nullptr;
    size_t mSize = 0;
    size_t mCapacity = 0;
    bool mFailed = false;
    bool mOutputLost = false;  // since the last lines that went out
};

// A name as the lines on standard error show it: at most its first kShownBytes bytes, escaped as
// in the call lines, "..." when its text goes on, and its size: "app.flag (8 bytes)". Made
// without allocating, so that a refusal for want of memory can still be told.
class NameExcerpt {
public:
    static constexpr size_t kShownBytes = 256;

    explicit NameExcerpt(const hidl_string& name);
    const char* c_str() const { return mText; }

private:
    char mText[kShownBytes * 4 + sizeof("... (4294967295 bytes)")];
};

}  // namespace android::hardware::zorva::V1_0::implementation
