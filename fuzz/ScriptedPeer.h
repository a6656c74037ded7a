// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Spelled.h"

// A hostile process's endpoint that a victim calls: served on a thread of its own (the victim
// waits for its answers), it answers every call and acquire that reaches it with the next answer
// of its script, and hangs up on the caller once the script has none left, or after an answer
// that ends with neither a whole reply nor a call of its own back to the victim: it never keeps
// a caller waiting. An answer that ends with such a call owes the victim's waiting call its
// answer, which it gives on the victim's reply to its own. Hellos, counts, oneway calls and
// other replies it reads and drops.
namespace zorva_fuzz {

class ScriptedPeer {
public:
    // Listens under each name in the fuzzer's runtime directory (names[0] is its own endpoint,
    // "p<our pid>-..."). In an answer, words name what the spelled messages may name, after the
    // endpoint the caller said hello with and before nothing; the ids of the binder entries of
    // the message answered come before words.ids.
    ScriptedPeer(std::vector<std::string> names, Vocabulary words);
    // Never called while its thread runs: a peer lives as long as its process.
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    const std::string& name() const { return mNames[0]; }

    // The answers from now on: u8 flags (bit 0: once out of answers, give the last one again),
    // then answers, each u8 count and that many spelled messages (Spelled.h); a count of 0
    // hangs up on the caller.
    void expect(const uint8_t* script, size_t size);

    // Waits until every connection that carried a call or an acquire has been closed by the
    // victim; with all, first closes every other connection too (the victim's control links,
    // so that its proxies of this endpoint die). False when that takes longer than ms.
    bool settle(bool all, int ms);

private:
    struct Connection;
    struct Answer {
        size_t start;
        size_t size;
    };

    void run();
    void accept(int listener);
    // False when the connection is to be closed.
    bool serve(Connection& connection);
    bool answer(Connection& connection, const std::vector<uint64_t>& ids);

    const std::vector<std::string> mNames;
    const Vocabulary mWords;
    std::vector<int> mListeners;
    int mWake;  // an eventfd: the script or a settle request changed

    std::mutex mLock;
    std::condition_variable mSettled;
    std::vector<uint8_t> mScript;
    std::vector<Answer> mAnswers;
    size_t mNext = 0;
    bool mRepeatLast = false;
    bool mCloseAll = false;
    size_t mCalled = 0;     // connections open that carried a call, as of the last turn
    size_t mOpen = 0;       // connections open, as of the last turn
    uint64_t mTickets = 0;  // settle requests made
    uint64_t mServed = 0;   // the last request a whole turn was made for
    std::vector<std::unique_ptr<Connection>> mConnections;  // the thread's alone
};

}  // namespace zorva_fuzz
