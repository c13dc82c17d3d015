#pragma once

// What the clock helper (lavena-settime) accepts. Plain C++ without Qt: the helper runs with the
// right to set the clock and should carry as little code as it can.

#include <string>
#include <string_view>

namespace lavena {

// The largest step the helper makes, either way: one day. A time server's answer further off than
// that is more likely wrong (or not a time server) than the machine's own clock.
inline constexpr long long kLargestClockStep = 24 * 60 * 60;

enum class ClockStepVerdict {
    Set,       // within a day of the system's time: set it
    NotATime,  // not a count of seconds since 1970-01-01 00:00 UTC
    TooFar,    // more than a day from the system's time
};

struct ClockStep {
    ClockStepVerdict verdict = ClockStepVerdict::NotATime;
    long long seconds = 0;  // the time to set, seconds since 1970-01-01 00:00 UTC
    std::string reason;     // why not, in a line of English for the log; empty when Set
};

// Judges one argument: decimal digits only, seconds since 1970-01-01 00:00 UTC, at most a day from
// systemNow (the same count).
ClockStep judgeClockStep(std::string_view argument, long long systemNow);

// The helper's exit codes, which the program reads back.
inline constexpr int kClockHelperSet = 0;
inline constexpr int kClockHelperNotATime = 2;
inline constexpr int kClockHelperTooFar = 3;
inline constexpr int kClockHelperRefused = 4;  // the system refused (the helper lacks CAP_SYS_TIME)
inline constexpr int kClockHelperNotAllowed = 5;  // called by an account other than lavena (or root)

}  // namespace lavena
