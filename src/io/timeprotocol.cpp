/*
 * Asks an RFC 868 time server for the current time, which is four big-endian bytes counting
 * seconds since 1900, and turns that into UTC. It also finds which time-keeping daemon runs by
 * reading every process's name under /proc. It sets the system clock either directly or, when that
 * is not permitted, through an external helper whose exit code tells the outcome.
 */
#include "io/timeprotocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "io/clockstep.h"

namespace lavena {

// A count of 16 first reads as a moment in 1900, before eraStart, so 2^32 seconds are added and it
// lands after 2036.
QDateTime timeProtocolToUtc(quint32 seconds) {
    static const QDateTime base(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
    // Counts after the wrap are small and would read as 1900 to 1936; no server tells a time before
    // 1970, so anything earlier belongs to the next era.
    static const QDateTime eraStart(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    QDateTime t = base.addSecs(qint64(seconds));
    if (t < eraStart)
        t = base.addSecs(qint64(seconds) + (qint64(1) << 32));
    return t;
}

QDateTime fetchServerTime(const QString& host, int port, int connectTimeoutMs, int replyTimeoutMs) {
    QTcpSocket socket;
    socket.connectToHost(host, quint16(port));
    if (!socket.waitForConnected(connectTimeoutMs)) {
        throw TimeProtocolError(QStringLiteral("Cannot connect to the time server %1:%2: %3")
                                    .arg(host)
                                    .arg(port)
                                    .arg(socket.errorString())
                                    .toStdString());
    }
    QElapsedTimer read;
    read.start();
    QByteArray reply;
    // The budget covers the whole reply rather than each read, and a read never takes more than
    // the bytes still missing.
    while (reply.size() < 4) {
        const qint64 left = replyTimeoutMs - read.elapsed();
        if (left <= 0 || (!socket.bytesAvailable() && !socket.waitForReadyRead(int(left))))
            break;
        reply += socket.read(4 - reply.size());
    }
    // Half the wait approximates the one-way delay, counted in whole seconds: 1500 ms waited gives
    // 750 ms, which adds nothing.
    const qint64 halfDelayMs = read.elapsed() / 2;
    socket.abort();
    if (reply.size() < 4)
        throw TimeProtocolError("The time server gave no full reply in time");
    const quint32 seconds = (quint32(quint8(reply[0])) << 24) | (quint32(quint8(reply[1])) << 16) |
                            (quint32(quint8(reply[2])) << 8) | quint32(quint8(reply[3]));
    // A zero count is treated as no answer rather than as 1900.
    if (seconds == 0)
        throw TimeProtocolError("The time server replied 0");
    return timeProtocolToUtc(seconds).addSecs(halfDelayMs / 1000);
}

std::optional<QString> timeKeeperAmong(const QStringList& processNames) {
    // A process name is cut to 15 characters.
    static const QList<std::pair<QString, QString>> keepers = {
        {QStringLiteral("systemd-timesyn"), QStringLiteral("systemd-timesyncd")},
        {QStringLiteral("chronyd"), QStringLiteral("chronyd")},
        {QStringLiteral("ntpd"), QStringLiteral("ntpd")},
        {QStringLiteral("openntpd"), QStringLiteral("openntpd")},
    };
    // The first daemon in the list's order wins when several run.
    for (const auto& [process, service] : keepers) {
        if (processNames.contains(process))
            return service;
    }
    return std::nullopt;
}

std::optional<QString> runningTimeKeeper() {
    QStringList names;
    const QDir proc(QStringLiteral("/proc"));
    // Only directories named by a number, which are process ids, are looked at.
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool pid = false;
        entry.toLongLong(&pid);
        if (!pid)
            continue;
        QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
        // A process that ended or whose name cannot be read is skipped.
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll()).trimmed());
    }
    return timeKeeperAmong(names);
}

ClockSetting SystemClockSetter::setUtc(const QDateTime& utc) {
    lastRefusal_.clear();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(utc.toSecsSinceEpoch());
    // Milliseconds become nanoseconds: 250 ms gives 250000000.
    ts.tv_nsec = static_cast<long>(utc.time().msec()) * 1000000L;
    if (clock_settime(CLOCK_REALTIME, &ts) == 0)
        return ClockSetting::Set;
    const int error = errno;
    // Only a permission refusal with an executable helper goes on to the helper; any other error
    // is final.
    if (error != EPERM || !QFileInfo(helperPath_).isExecutable()) {
        lastRefusal_ = QStringLiteral("the system refused (needs root or CAP_SYS_TIME): ") +
                       QString::fromLocal8Bit(std::strerror(error));
        return ClockSetting::Refused;
    }
    // The helper takes whole seconds; the rest of a second is below what the server's answer means.
    QProcess helper;
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(helperPath_, {QString::number(utc.toSecsSinceEpoch())});
    // A helper still running after 10 s is killed and given 1 s to end, and the clock counts as
    // not set.
    if (!helper.waitForFinished(10000)) {
        helper.kill();
        helper.waitForFinished(1000);
        lastRefusal_ =
            QStringLiteral("the clock helper %1 did not finish: %2").arg(helperPath_, helper.errorString());
        return ClockSetting::Refused;
    }
    if (helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == kClockHelperSet)
        return ClockSetting::Set;
    // The helper's merged output becomes the reason; if it printed nothing, its exit code is given
    // instead.
    lastRefusal_ = QString::fromLocal8Bit(helper.readAll()).trimmed();
    if (lastRefusal_.isEmpty())
        lastRefusal_ =
            QStringLiteral("the clock helper %1 ended with %2").arg(helperPath_).arg(helper.exitCode());
    // TooFar only for a normal exit with kClockHelperTooFar; a crash or any other code is Refused.
    return helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == kClockHelperTooFar
               ? ClockSetting::TooFar
               : ClockSetting::Refused;
}

}  // namespace lavena
