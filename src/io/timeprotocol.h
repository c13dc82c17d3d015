#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace lavena {

class TimeProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kDefaultTimeServer = "time.nist.gov";
inline constexpr int kTimeProtocolPort = 37;

// The server's seconds since 1900-01-01 00:00 UTC as a UTC date and time. The 32-bit count wraps on
// 2036-02-07: a count that would fall before 1970 is read as the next era.
QDateTime timeProtocolToUtc(quint32 seconds);

// Asks a Time Protocol server (RFC 868, TCP) for the time: 4 bytes, big-endian, within replyTimeoutMs
// of the connection. Half the time the reply took is added in whole seconds. Returns UTC. Throws
// TimeProtocolError on no connection, a short reply, no reply in time, or a reply of 0.
QDateTime fetchServerTime(const QString& host, int port, int connectTimeoutMs = 5000,
                          int replyTimeoutMs = 2500);

// The service that keeps this machine's clock by itself, when one runs among these process names
// (as /proc/<pid>/comm gives them): systemd-timesyncd, chronyd or an ntpd. Setting the clock beside
// it would only fight it.
std::optional<QString> timeKeeperAmong(const QStringList& processNames);
// The same for this machine's running processes.
std::optional<QString> runningTimeKeeper();

enum class ClockSetting {
    Set,
    Refused,  // the system did not let the program (or its helper) set the clock
    TooFar,   // the helper refused a time more than a day from the system's
};

// Sets the machine's clock. Behind an interface: tests never set the clock.
class ClockSetter {
public:
    virtual ~ClockSetter() = default;
    // Sets the system clock to a UTC date and time.
    virtual ClockSetting setUtc(const QDateTime& utc) = 0;
    // Why the last setting failed, a line of English for the log; empty after success.
    QString lastRefusal() const { return lastRefusal_; }

protected:
    QString lastRefusal_;
};

// The real one: clock_settime where the program may set the clock (root, or CAP_SYS_TIME);
// otherwise the clock helper installed beside the program (lavena-settime), when there is one.
class SystemClockSetter final : public ClockSetter {
public:
    explicit SystemClockSetter(QString helperPath) : helperPath_(std::move(helperPath)) {}
    ClockSetting setUtc(const QDateTime& utc) override;

private:
    QString helperPath_;
};

}  // namespace lavena
