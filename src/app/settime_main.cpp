// lavena-settime SECONDS: sets the system clock to SECONDS since 1970-01-01 00:00 UTC, for the gate's
// program, which runs as an ordinary user. Installed with the one right it needs (CAP_SYS_TIME) and
// executable only by the group lavena. Only the account lavena, which runs the gates, may use it
// (and root, who may set the clock anyway): staff of the group are refused, so that nobody can walk
// the clock a day per call. Refuses anything but one plain count of seconds, and a time more than a
// day from the system's. Says what it did in the system log.

#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "io/clockstep.h"

namespace {

void tell(int priority, const std::string& line) {
    std::fprintf(stderr, "lavena-settime: %s\n", line.c_str());
    syslog(priority, "%s (uid %u)", line.c_str(), static_cast<unsigned>(getuid()));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lavena;
    openlog("lavena-settime", LOG_PID, LOG_DAEMON);
    const uid_t caller = getuid();
    const passwd* gates = getpwnam("lavena");
    if (caller != 0 && (!gates || caller != gates->pw_uid)) {
        tell(LOG_WARNING, "Permission denied: only the account lavena may set the clock");
        return kClockHelperNotAllowed;
    }
    if (argc != 2) {
        tell(LOG_WARNING, "usage: lavena-settime SECONDS-SINCE-1970-UTC");
        return kClockHelperNotATime;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const ClockStep step = judgeClockStep(argv[1], static_cast<long long>(now.tv_sec));
    if (step.verdict == ClockStepVerdict::NotATime) {
        tell(LOG_WARNING, step.reason);
        return kClockHelperNotATime;
    }
    if (step.verdict == ClockStepVerdict::TooFar) {
        tell(LOG_WARNING, step.reason);
        return kClockHelperTooFar;
    }
    timespec to{};
    to.tv_sec = static_cast<time_t>(step.seconds);
    if (clock_settime(CLOCK_REALTIME, &to) != 0) {
        tell(LOG_ERR, std::string("the system refused to set the clock: ") + std::strerror(errno));
        return kClockHelperRefused;
    }
    tell(LOG_NOTICE, "clock set from " + std::to_string(now.tv_sec) + " to " + std::to_string(step.seconds) +
                         " (seconds since 1970 UTC)");
    return kClockHelperSet;
}
