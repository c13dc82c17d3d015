#pragma once

// Processor time, to print beside the clock: what a side of a comparison cost the machine, not only
// how long it took.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QString>

namespace lavena::bench {

// Processor time of the calling thread, user and system, in seconds, to the nanosecond: a short
// piece of work is not rounded to the scheduler's ticks.
inline double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Fields 14 to 17 of /proc/PID/stat (user, system, and of ended children) and its parent's id.
struct ProcessTimes {
    double ticks = 0;
    long parent = -1;
};

inline ProcessTimes processTimes(const QString& pid, bool withChildren) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    // After the name: state (3), parent (4), …, utime (14), stime (15), cutime (16), cstime (17).
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    ProcessTimes t;
    t.parent = fields.value(1).toLong();
    for (int field = 14; field <= (withChildren ? 17 : 15); ++field)
        t.ticks += fields.value(field - 3).toDouble();
    return t;
}

// Processor time of one database server's processes alone, in seconds: its main process (with the
// connections it has reaped) and the processes it started, found by the main process's id in its
// data folder's postmaster.pid. Another cluster on the machine is not counted. 0 without one.
inline double clusterSeconds(const QString& dataFolder) {
    QFile pidFile(dataFolder + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return 0;
    const QString main = QString::fromLatin1(pidFile.readLine()).trimmed();
    double ticks = processTimes(main, true).ticks;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        if (pid.at(0).isDigit() && pid != main && processTimes(pid, false).parent == main.toLong())
            ticks += processTimes(pid, false).ticks;
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The data folder of the server tests/store/pg_server.sh started for this run; empty without one.
inline QString testClusterData() {
    const QString control = qEnvironmentVariable("LAVENA_TEST_PG_CTL");
    if (control.isEmpty())
        return {};
    return control.section(QLatin1Char(' '), -1) + QStringLiteral("/data");
}

}  // namespace lavena::bench
