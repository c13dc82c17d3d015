// The reports tab against a year of visits: the period selection (grid and total) of one month and
// of the whole year, and the period CSV report of the whole year. Each is set beside the sqlite3
// shell running the same selects and writing the same rows as CSV (the user's own alternative),
// and the selections also beside a floor in this process: the C API stepping the same rows by the
// faster plan, keeping nothing. The ratios say how much our own work adds on top. Ours and its
// baselines take turns within each run.
//   bench_period [visits=1000000] [runs=5] [csv: only the CSV report]

#include <sqlite3.h>
#include <sys/resource.h>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "gui/console/reportstab.h"
#include "gui/widgets/textgrid.h"
#include "io/csvreport.h"
#include "site/reportmailing.h"
#include "site/site.h"
#include "store/store.h"
#include "support/fixture.h"
#include "yearofvisits.h"

using namespace lavena;
using lavena::test::child;

namespace {

const QDate kFirstDay = kYearStart;
const QDate kLastDay = kYearEnd;

struct Times {
    double median;
    double min;
};

// Each run times every work once, in turn, so that a machine that slows down for a while slows
// ours and its baselines alike; the times of each work in the order given.
std::vector<Times> timeTurns(int runs, const std::vector<std::function<void()>>& works) {
    std::vector<std::vector<double>> ms(works.size());
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        for (size_t w = 0; w < works.size(); ++w) {
            t.start();
            works[w]();
            ms[w].push_back(t.nsecsElapsed() / 1e6);
        }
    }
    std::vector<Times> times;
    for (std::vector<double>& m : ms) {
        std::sort(m.begin(), m.end());
        times.push_back({m[m.size() / 2], m.front()});
    }
    return times;
}

// With notIndexed the shell reads the table through, which for most of a year is the faster plan.
QString visitsBetween(const QDate& first, const QDate& last, const QString& more = QString(),
                      bool notIndexed = false) {
    return QStringLiteral(
               "select _id, fdate_in, ftime_in, fdate_out, ftime_out, fphonenumber, fposttype, ftarif, "
               "fcena from tqueue%4 where fdate_out between '%1' and '%2'%3 order by _id;")
        .arg(first.toString(Qt::ISODate), last.toString(Qt::ISODate), more,
             notIndexed ? QStringLiteral(" not indexed") : QString());
}

// The whole shell process, start to exit, with its standard output going to the file.
void runShell(const QString& dbPath, const QString& sql, const QString& outFile) {
    QProcess shell;
    shell.setStandardOutputFile(outFile);
    shell.start(QStringLiteral("/usr/bin/sqlite3"), {QStringLiteral("-csv"), dbPath, sql});
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", qPrintable(shell.readAllStandardError()));
        std::exit(2);
    }
}

// Counted block by block: reading a year's file whole would put its size on this process's peak.
qint64 linesIn(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    qint64 lines = 0;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = f.read(block.data(), block.size())) > 0;)
        lines += QByteArrayView(block.constData(), n).count('\n');
    return lines;
}

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// What the memory is now: anonymous (the heap and the like) and file pages (program, libraries,
// fonts), from /proc; the peak above counts both.
QString memoryNow() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    QStringList parts;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon") || line.startsWith("RssFile") || line.startsWith("VmRSS"))
            parts << QString::fromLatin1(line.simplified());
    }
    return parts.join(QStringLiteral(", "));
}

// The least any reader of these rows can do, in this process: the C API stepping the select on a
// connection of its own, the key, the post and the tariff read as integers and the texts as bytes,
// nothing kept. Its rows.
qint64 stepRows(const QString& dbPath, const QString& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
    qint64 rows = 0;
    qint64 touched = 0;  // read so that no column's reading is left out
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
        touched += sqlite3_column_int64(statement, 0) + sqlite3_column_int(statement, 6) +
                   sqlite3_column_int64(statement, 7);
        for (const int text : {1, 2, 3, 4, 5, 8})
            touched += sqlite3_column_bytes(statement, text) + (sqlite3_column_text(statement, text) ? 1 : 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    volatile qint64 sink = touched;
    (void)sink;
    return rows;
}

void report(const char* what, const QString& ourSize, Times ours, const QString& shellSize, Times shell) {
    std::printf("%s\n", what);
    std::printf("  ours : median %9.1f ms, min %9.1f ms  (%s)\n", ours.median, ours.min, qPrintable(ourSize));
    std::printf("  shell: median %9.1f ms, min %9.1f ms  (%s)\n", shell.median, shell.min,
                qPrintable(shellSize));
    std::printf("  ours/shell %.2f, peak memory of this process %.0f MiB (now %s)\n",
                ours.median / shell.median, peakMiB(), qPrintable(memoryNow()));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Prices are read in the default locale; the car wash's is Russian, where "12,5" is a number.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const bool onlyReport = argc > 3 && std::strcmp(argv[3], "csv") == 0;

    test::Installation inst;
    QElapsedTimer t;
    t.start();
    fillYearOfVisits(inst.dbPath(), visits);
    std::printf("filled %d visits in %.1f s, peak memory %.0f MiB\n", visits, t.elapsed() / 1000.0,
                peakMiB());

    auto program = inst.start();
    OperatorConsole& c = *program->console();
    std::printf("program started: peak memory %.0f MiB (now %s)\n", peakMiB(), qPrintable(memoryNow()));
    QTemporaryDir out;
    const QString shellOut = out.filePath(QStringLiteral("shell.csv"));

    const auto selection = [&](const char* what, const QDate& first, const QDate& last) {
        child<QDateEdit>(&c, "dtp1")->setDate(first);
        child<QDateEdit>(&c, "dtp2")->setDate(last);
        // The floor: the faster of the two plans, by the date index or reading the table through.
        qint64 stepped = 0;
        const std::vector<Times> times = timeTurns(
            runs, {[&] { lavena::test::selectPeriod(&c); },
                   [&] { runShell(inst.dbPath(), visitsBetween(first, last), shellOut); },
                   [&] { stepped = stepRows(inst.dbPath(), visitsBetween(first, last)); },
                   [&] { stepped = stepRows(inst.dbPath(), visitsBetween(first, last, QString(), true)); }});
        const Times &ours = times[0], &shell = times[1], &indexed = times[2], &through = times[3];
        const QString ourSize = QStringLiteral("%1 rows, total %2")
                                    .arg(child<TextGrid>(&c, "ncgrd1")->rows())
                                    .arg(child<QLabel>(&c, "L_itogo2")->text());
        report(what, ourSize, ours, QStringLiteral("%1 lines").arg(linesIn(shellOut)), shell);
        const Times floor = indexed.median < through.median ? indexed : through;
        std::printf("  floor: median %9.1f ms, min %9.1f ms  (%lld rows stepped through the C API here, %s)\n"
                    "  ours/floor %.2f\n",
                    floor.median, floor.min, stepped,
                    indexed.median < through.median ? "by the date index" : "the table read through",
                    ours.median / floor.median);
        std::fflush(stdout);
    };
    if (!onlyReport) {
        selection("period selection, one month (2026-06-01 .. 2026-06-30)", QDate(2026, 6, 1),
                  QDate(2026, 6, 30));
        selection("period selection, whole year", kFirstDay, kLastDay);

        // The customer terminal shares the console's thread: its longest pause while the year is
        // selected is how long a touch at the gate waits.
        qint64 longest = 0;
        QElapsedTimer sinceTick;
        QTimer tick;
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
        sinceTick.start();
        tick.start();
        for (int i = 0; i < runs; ++i)
            lavena::test::selectPeriod(&c);
        tick.stop();
        std::printf("interface thread's longest pause while the year is selected %d times: %lld ms\n", runs,
                    static_cast<long long>(longest));
    }

    // A gate keeps issuing tickets (its own connection, as the other gate's program) while the year
    // is selected again and again: the worst ticket shows how long a customer can be kept waiting.
    if (!onlyReport) {
        std::atomic<bool> stop = false;
        std::vector<double> ticketMs;
        std::thread gate([&] {
            Store store;
            store.open(inst.dbPath());
            QElapsedTimer timer;
            int n = 0;
            while (!stop) {
                timer.start();
                const qint64 id =
                    store.enterVisit(kLastDay, QTime(21, 0).addSecs(n % 3000),
                                     QStringLiteral("8%1").arg(9100000000LL + n), SelfServicePost, 1);
                store.settleVisit(id, kLastDay, QTime(21, 30), QStringLiteral("10"));
                ticketMs.push_back(timer.nsecsElapsed() / 1e6);
                ++n;
                QThread::msleep(20);
            }
        });
        child<QDateEdit>(&c, "dtp1")->setDate(kFirstDay);
        child<QDateEdit>(&c, "dtp2")->setDate(kLastDay);
        for (int i = 0; i < runs; ++i)
            lavena::test::selectPeriod(&c);
        stop = true;
        gate.join();
        std::sort(ticketMs.begin(), ticketMs.end());
        std::printf(
            "tickets (entry and exit) while the year is selected %d times: %zu tickets, median %.1f ms, "
            "worst %.1f ms\n",
            runs, ticketMs.size(), ticketMs[ticketMs.size() / 2], ticketMs.back());
    }

    // The report lands in the current directory, as it does at the car wash.
    const QString home = QDir::currentPath();
    QDir::setCurrent(out.path());
    child<QDateEdit>(&c, "dtp1")->setDate(kFirstDay);
    child<QDateEdit>(&c, "dtp2")->setDate(kLastDay);
    // The shell writes the same two selects, once by the date index and once reading the table
    // through; ours is set beside the faster of the two.
    const auto bothSelects = [&](bool notIndexed) {
        return visitsBetween(kFirstDay, kLastDay, QStringLiteral(" and fposttype=0"), notIndexed) +
               visitsBetween(kFirstDay, kLastDay, QStringLiteral(" and fposttype=1"), notIndexed);
    };
    const std::vector<Times> times = timeTurns(
        runs, {[&] {
                   // Written in the background: timed to the moment the file is whole.
                   QSignalSpy written(&program->site().mailing(), &ReportMailing::reportWritten);
                   child<ReportsTab>(&c, "ts3")->mailPeriodReport();
                   if (!written.wait(600000) || !written.first().at(1).toString().isEmpty())
                       std::printf("the report was not written\n");
               },
               [&] { runShell(inst.dbPath(), bothSelects(false), shellOut); },
               [&] { runShell(inst.dbPath(), bothSelects(true), shellOut); }});
    const Times &ours = times[0], &indexed = times[1], &through = times[2];
    const QString ourFile = out.filePath(periodReportName(kFirstDay, kLastDay));
    std::printf("period CSV report, whole year: the shell by the date index %.1f ms, not indexed %.1f ms\n",
                indexed.median, through.median);
    const Times shell = indexed.median < through.median ? indexed : through;
    report("period CSV report, whole year (with what each ticket charged), beside the faster shell",
           QStringLiteral("%1 lines").arg(linesIn(ourFile)), ours,
           QStringLiteral("%1 lines").arg(linesIn(shellOut)), shell);
    QDir::setCurrent(home);

    return inst.dialogs.messages.isEmpty() && inst.dialogs.errors.isEmpty() ? 0 : 1;
}
