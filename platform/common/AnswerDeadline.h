// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

// How long a program waits for a peer (the service manager, a service) to answer. One that is
// stopped or never answers ends the program with one line and status 1 rather than holding it
// for ever; a deadline the program keeps itself holds whatever the transport below does, and
// leaves the transport nothing to log.
class AnswerDeadline {
public:
    // prefix: what the expiry line starts with ("lshal", "zorva get").
    AnswerDeadline(std::string prefix, double seconds)
        : mPrefix(std::move(prefix)), mSeconds(seconds) {
        struct sigaction action = {};
        action.sa_handler = expired;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
    }
    ~AnswerDeadline() { stop(); }
    AnswerDeadline(const AnswerDeadline&) = delete;
    AnswerDeadline& operator=(const AnswerDeadline&) = delete;

    // From now on, and until stop() or the next waitOn(), the program ends with status 1 and the
    // line "PREFIX: WHO did not answer within N s" once N seconds have passed.
    void waitOn(const char* who) {
        stop();  // the line changes only while no timer runs
        snprintf(gExpiryLine, sizeof(gExpiryLine), "%s: %s did not answer within %g s\n",
                 mPrefix.c_str(), who, mSeconds);
        gExpiryLength = strlen(gExpiryLine);
        setTimer(mSeconds);
    }
    void stop() { setTimer(0); }

private:
    // The handler only writes the line made before the timer ran and ends the process: all that a
    // signal handler may do, in whichever thread it lands.
    static void expired(int /* signal */) {
        ssize_t ignored = write(STDERR_FILENO, gExpiryLine, gExpiryLength);
        (void)ignored;
        _exit(1);
    }

    static void setTimer(double seconds) {
        itimerval timer = {};
        timer.it_value.tv_sec = static_cast<time_t>(seconds);
        timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - floor(seconds)) * 1e6);
        // A deadline below a microsecond still has to run out rather than disarm the timer.
        if (seconds > 0 && timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) {
            timer.it_value.tv_usec = 1;
        }
        setitimer(ITIMER_REAL, &timer, nullptr);
    }

    static inline char gExpiryLine[256];
    static inline size_t gExpiryLength = 0;

    const std::string mPrefix;
    const double mSeconds;
};
