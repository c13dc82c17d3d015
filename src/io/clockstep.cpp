/*
 * Parses a decimal count of seconds digit by digit and accepts it only within kLargestClockStep of
 * systemNow; anything not all digits leaves the verdict at NotATime.
 */
#include "io/clockstep.h"

namespace lavena {

ClockStep judgeClockStep(std::string_view argument, long long systemNow) {
    ClockStep step;
    // Twelve digits reach the year 33658: enough, and far from overflowing a long long.
    if (argument.empty() || argument.size() > 12) {
        step.reason = "not a time: expected seconds since 1970-01-01 00:00 UTC";
        return step;
    }
    long long seconds = 0;
    for (const char c : argument) {
        if (c < '0' || c > '9') {
            step.reason = "not a time: expected seconds since 1970-01-01 00:00 UTC";
            return step;
        }
        seconds = seconds * 10 + (c - '0');
    }
    step.seconds = seconds;
    // With systemNow 1000, "90000" is 89000 away, above 86400, so TooFar.
    const long long difference = seconds > systemNow ? seconds - systemNow : systemNow - seconds;
    if (difference > kLargestClockStep) {
        step.verdict = ClockStepVerdict::TooFar;
        step.reason = "refused: " + std::to_string(difference) + " s from the system's time, more than a day";
        return step;
    }
    step.verdict = ClockStepVerdict::Set;
    return step;
}

}  // namespace lavena
