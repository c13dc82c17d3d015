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

// Sets the machine's clock. Behind an interface: tests never set the clock.
class ClockSetter {
public:
    virtual ~ClockSetter() = default;
    // Sets the system clock to a UTC date and time; false when the system refused.
    virtual bool setUtc(const QDateTime& utc) = 0;
};

// The real one, through clock_settime; it needs the right to set the clock and fails quietly without.
class SystemClockSetter final : public ClockSetter {
public:
    bool setUtc(const QDateTime& utc) override;
};

}  // namespace lavena
