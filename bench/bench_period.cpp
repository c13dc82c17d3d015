// The reports tab against a year of visits: the period selection (grid and total) of one month and
// of the whole year, and the period CSV report of the whole year. Each is set beside the sqlite3
// shell running the same selects and writing the same rows as CSV (the user's own alternative),
// and the selections also beside floors in this process: the C API stepping the same rows by the
// faster plan, keeping nothing, on one thread; and the same rows with what each ticket charged,
// stepped beside them in key order and summed, in as many key ranges on as many threads as the
// program reads them. The ratios say how much our own work adds on top. Ours and its baselines take
// turns within each run.
//   bench_period [visits=1000000] [runs=5] [csv: only the CSV report]
//   (small, as a check of its answers: 5000 2)
// Every answer is checked against what the benchmark put in (rows, the total, what the tickets
// charged, bonuses) or plain SQL of its own, on every side; a wrong one exits 1 with "WRONG ANSWER:
// ..." on standard error. Beside each clock, the processor time of its side: this process's for ours
// and the floors, the shell's own for the shell.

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

#include "answers.h"
#include "gui/console/reportstab.h"
#include "gui/widgets/textgrid.h"
#include "io/csvreport.h"
#include "site/reportmailing.h"
#include "site/site.h"
#include "store/engine.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/rawsql.h"
#include "yearofvisits.h"

using namespace lavena;
using lavena::test::child;

namespace {

const QDate kFirstDay = kYearStart;
const QDate kLastDay = kYearEnd;

// As the program reads a long period: this many key ranges, taken in turn by this many readers.
constexpr int kParts = 16;
constexpr int kReaders = 2;

struct Times {
    double median;
    double min;
    double cpu;  // median processor seconds of its side
};

// One side of a comparison: its work, timed, and the check of its answer, untimed, after each run.
// A side in a child process is charged the child's processor time, the others this process's.
struct Side {
    std::function<void()> work;
    std::function<void()> check = [] {};
    bool child = false;
};

// Each run times every side once, in turn, so that a machine that slows down for a while slows
// ours and its baselines alike; the times of each side in the order given.
std::vector<Times> timeTurns(int runs, const std::vector<Side>& sides) {
    std::vector<std::vector<double>> ms(sides.size()), cpu(sides.size());
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        for (size_t w = 0; w < sides.size(); ++w) {
            const int who = sides[w].child ? RUSAGE_CHILDREN : RUSAGE_SELF;
            const double before = bench::usageSeconds(who);
            t.start();
            sides[w].work();
            ms[w].push_back(t.nsecsElapsed() / 1e6);
            cpu[w].push_back(bench::usageSeconds(who) - before);
            sides[w].check();
        }
    }
    std::vector<Times> times;
    for (size_t w = 0; w < sides.size(); ++w) {
        std::sort(ms[w].begin(), ms[w].end());
        std::sort(cpu[w].begin(), cpu[w].end());
        times.push_back({ms[w][ms[w].size() / 2], ms[w].front(), cpu[w][cpu[w].size() / 2]});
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
    if (!shell.waitForFinished(-1) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        bench::wrong(QStringLiteral("sqlite3 failed: ") +
                     QString::fromLocal8Bit(shell.readAllStandardError()));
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
// nothing kept. Its rows. A floor's connections, like the program's, are each used by one thread
// alone: opened without SQLite's mutex, which every call would otherwise take.
qint64 stepRows(const QString& dbPath, const QString& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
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

// What the floor with charges read: the rows, and what their tickets charged.
struct Stepped {
    qint64 rows = 0;
    Money paid;
    qint64 bonuses = 0;
    Stepped& operator+=(const Stepped& other) {
        rows += other.rows;
        paid += other.paid;
        bonuses += other.bonuses;
        return *this;
    }
};

// The visits of a period with their charges, as little as a reader can do for what the view shows
// of them: per key range, the visits' select stepped on a connection of its own (columns read as
// above) and tcharge stepped beside it in key order, each visit's charge summed. `bounds` are the
// ranges' upper keys, the first range starting above `below`; `readers` threads take the ranges in
// turn, each on its own connection, as the program's readers do. Each range is read by its keys, never
// by the date index: the ranges hold the period's keys alone, and the index would read them out of
// key order only to sort them again.
Stepped stepRowsWithCharges(const QString& dbPath, const QDate& first, const QDate& last, qint64 below,
                            const std::vector<qint64>& bounds, int readers) {
    const QByteArray firstDay = first.toString(Qt::ISODate).toUtf8(),
                     lastDay = last.toString(Qt::ISODate).toUtf8();
    std::atomic<size_t> next = 0;
    std::vector<Stepped> found(static_cast<size_t>(readers));
    const auto read = [&](Stepped& into) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr);
        // A small page cache, as the program's readers keep: a page read once is not read again.
        sqlite3_exec(db, "pragma cache_size=-256", nullptr, nullptr, nullptr);
        sqlite3_stmt* visits = nullptr;
        sqlite3_prepare_v2(db,
                           "select _id, fdate_in, ftime_in, fdate_out, ftime_out, fphonenumber, fposttype, "
                           "ftarif, fcena from tqueue not indexed where _id>? and _id<=? and fdate_out "
                           "between ? and ? "
                           "order by _id",
                           -1, &visits, nullptr);
        sqlite3_stmt* charges = nullptr;
        sqlite3_prepare_v2(db,
                           "select visit_id, bonus_kind, amount from tcharge where visit_id>? and "
                           "visit_id<=? order by visit_id",
                           -1, &charges, nullptr);
        qint64 touched = 0;
        for (size_t k = next++; k < bounds.size(); k = next++) {
            const qint64 from = k == 0 ? below : bounds[k - 1], upTo = bounds[k];
            for (sqlite3_stmt* st : {visits, charges}) {
                sqlite3_reset(st);
                sqlite3_bind_int64(st, 1, from);
                sqlite3_bind_int64(st, 2, upTo);
            }
            sqlite3_bind_text(visits, 3, firstDay.constData(), int(firstDay.size()), SQLITE_STATIC);
            sqlite3_bind_text(visits, 4, lastDay.constData(), int(lastDay.size()), SQLITE_STATIC);
            int charge = sqlite3_step(charges);
            while (sqlite3_step(visits) == SQLITE_ROW) {
                const qint64 id = sqlite3_column_int64(visits, 0);
                ++into.rows;
                touched += id + sqlite3_column_int(visits, 6) + sqlite3_column_int64(visits, 7);
                for (const int text : {1, 2, 3, 4, 5, 8})
                    touched +=
                        sqlite3_column_bytes(visits, text) + (sqlite3_column_text(visits, text) ? 1 : 0);
                while (charge == SQLITE_ROW && sqlite3_column_int64(charges, 0) < id)
                    charge = sqlite3_step(charges);
                if (charge == SQLITE_ROW && sqlite3_column_int64(charges, 0) == id) {
                    into.paid += storedAmount(
                        QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(charges, 2)),
                                       sqlite3_column_bytes(charges, 2)));
                    into.bonuses += sqlite3_column_type(charges, 1) != SQLITE_NULL ? 1 : 0;
                }
            }
        }
        sqlite3_finalize(visits);
        sqlite3_finalize(charges);
        sqlite3_close(db);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        volatile qint64 sink = touched;
        (void)sink;
    };
    {
        std::vector<std::jthread> others;
        for (int r = 1; r < readers; ++r)
            others.emplace_back([&, r] { read(found[size_t(r)]); });
        read(found[0]);
    }
    Stepped all;
    for (const Stepped& f : found)
        all += f;
    return all;
}

void report(const char* what, const QString& ourSize, Times ours, const QString& shellSize, Times shell) {
    std::printf("%s\n", what);
    std::printf("  ours : median %9.1f ms, min %9.1f ms, processor %8.3f s (this process)  (%s)\n",
                ours.median, ours.min, ours.cpu, qPrintable(ourSize));
    std::printf("  shell: median %9.1f ms, min %9.1f ms, processor %8.3f s (the shell)  (%s)\n", shell.median,
                shell.min, shell.cpu, qPrintable(shellSize));
    std::printf("  ours/shell %.2f, peak memory of this process %.0f MiB (now %s)\n",
                ours.median / shell.median, peakMiB(), qPrintable(memoryNow()));
    std::fflush(stdout);
}

// A plain count of the benchmark's own on the database file.
qint64 countOf(const QString& dbPath, const QString& sql) {
    return test::RawConnection(dbPath).value(sql).toLongLong();
}

// What the period CSV report says: per section its visit lines and its total line's count and paid
// sum, and the bonuses' line, read back from the file.
struct ReportFigures {
    bool readable = false;
    qint64 errorLines = 0;
    qint64 visitLines[2] = {0, 0};  // self service, then the operator post
    qint64 counted[2] = {-1, -1};   // the total lines' counts
    Money paid;                     // the total lines' paid sums together
    qint64 bonuses = 0;
    qint64 notAmounts = 0;  // paid cells of the total lines that are not amounts
};

ReportFigures readReport(const QString& path) {
    ReportFigures r;
    int section = -1;
    r.readable = bench::eachLine(path, [&](QByteArrayView line) {
        const QList<QByteArrayView> cells = bench::cellsOf(line, ';');
        const QByteArrayView first = cells.value(0);
        if (first == "self service")
            section = 0;
        else if (first == "employee washing")
            section = 1;
        else if (first == "error")
            ++r.errorLines;
        else if (first.isEmpty() && section >= 0 && cells.value(1) != "quantity")
            ++r.visitLines[section];
        else if (first == "total:" && section >= 0) {
            r.counted[section] = cells.value(1).toLongLong();
            // The paid sum in the locale's form; empty where no visit of the section has a charge.
            if (!cells.value(8).isEmpty()) {
                if (const std::optional<Money> paid = bench::amountIn(cells.value(8), QLocale()))
                    r.paid += *paid;
                else
                    ++r.notAmounts;
            }
        } else if (first == "Бонусы")
            r.bonuses += cells.value(1).toLongLong();
    });
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Prices are read in the default locale; the car wash's is Russian, where "12,5" is a number.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const bool onlyReport = argc > 3 && std::strcmp(argv[3], "csv") == 0;
    if (visits < 1 || runs < 1) {
        std::fprintf(stderr, "usage: bench_period [visits] [runs] [csv], visits and runs at least 1\n");
        return 2;
    }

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
        const YearExpected expected = expectedOfYear(visits, first, last);
        const QString paidLine = QStringLiteral("Оплачено по талонам: ") + expected.paid.toText();
        // The floor's key ranges, from the period's keys by SQL of the benchmark's own: as many as
        // the program reads, of about equal width.
        test::RawConnection raw(inst.dbPath());
        const QString range = QStringLiteral(" from tqueue where fdate_out between '%1' and '%2'")
                                  .arg(first.toString(Qt::ISODate), last.toString(Qt::ISODate));
        const qint64 lowest = raw.value(QStringLiteral("select min(_id)") + range).toLongLong();
        const qint64 highest = raw.value(QStringLiteral("select max(_id)") + range).toLongLong();
        std::vector<qint64> bounds;
        for (int k = 1; k <= kParts; ++k)
            bounds.push_back(lowest - 1 + (highest - lowest + 1) * k / kParts);
        const auto checkRows = [&](const char* side, qint64 rows) {
            bench::expectCount(QStringLiteral("%1: rows of %2").arg(QLatin1String(side), QLatin1String(what)),
                               rows, expected.rows);
        };
        const auto checkStepped = [&](const char* side, const Stepped& s) {
            checkRows(side, s.rows);
            bench::expectMoney(
                QStringLiteral("%1: charges of %2").arg(QLatin1String(side), QLatin1String(what)), s.paid,
                expected.paid);
            bench::expectCount(
                QStringLiteral("%1: bonuses of %2").arg(QLatin1String(side), QLatin1String(what)), s.bonuses,
                expected.bonuses);
        };
        qint64 stepped = 0;
        Stepped withCharges, withChargesAlone;
        const std::vector<Times> times = timeTurns(
            runs,
            {{[&] {
                  if (!lavena::test::selectPeriod(&c))
                      bench::wrong(QStringLiteral("the period view was not shown in time"));
              },
              [&] {
                  checkRows("the view", child<TextGrid>(&c, "ncgrd1")->rows());
                  bench::expectMoney(
                      QStringLiteral("the view's total of %1").arg(QLatin1String(what)),
                      Money::parse(child<QLabel>(&c, "L_itogo2")->text()).value_or(Money::whole(-1)),
                      expected.takings);
                  bench::expectText(QStringLiteral("the view's paid total of %1").arg(QLatin1String(what)),
                                    child<QLabel>(&c, "L_paid2")->text(), paidLine);
              }},
             {[&] { runShell(inst.dbPath(), visitsBetween(first, last), shellOut); },
              [&] { checkRows("the shell", bench::csvFigures(shellOut).lines); }, true},
             {[&] { stepped = stepRows(inst.dbPath(), visitsBetween(first, last)); },
              [&] { checkRows("the floor by the date index", stepped); }},
             {[&] { stepped = stepRows(inst.dbPath(), visitsBetween(first, last, QString(), true)); },
              [&] { checkRows("the floor reading the table through", stepped); }},
             {[&] {
                  withChargesAlone = stepRowsWithCharges(inst.dbPath(), first, last, lowest - 1, bounds, 1);
              },
              [&] { checkStepped("the floor with charges on one thread", withChargesAlone); }},
             {[&] {
                  withCharges = stepRowsWithCharges(inst.dbPath(), first, last, lowest - 1, bounds, kReaders);
              },
              [&] { checkStepped("the floor with charges", withCharges); }}});
        const Times &ours = times[0], &shell = times[1], &indexed = times[2], &through = times[3],
                    &chargesAlone = times[4], &charges = times[5];
        const QString ourSize =
            QStringLiteral("%1 rows, total %2, %3")
                .arg(child<TextGrid>(&c, "ncgrd1")->rows())
                .arg(child<QLabel>(&c, "L_itogo2")->text(), child<QLabel>(&c, "L_paid2")->text());
        report(what, ourSize, ours, QStringLiteral("%1 lines").arg(bench::csvFigures(shellOut).lines), shell);
        const Times floor = indexed.median < through.median ? indexed : through;
        std::printf(
            "  floor: median %9.1f ms, min %9.1f ms, processor %8.3f s  (%lld rows stepped through the C "
            "API here, one thread, %s)\n"
            "  ours/floor %.2f\n",
            floor.median, floor.min, floor.cpu, stepped,
            indexed.median < through.median ? "by the date index" : "the table read through",
            ours.median / floor.median);
        std::printf("  floor with charges, one thread:  median %9.1f ms, min %9.1f ms, processor %8.3f s\n",
                    chargesAlone.median, chargesAlone.min, chargesAlone.cpu);
        std::printf(
            "  floor with charges, %d threads:  median %9.1f ms, min %9.1f ms, processor %8.3f s  (%lld "
            "rows, paid %s, %lld bonuses; %d key ranges)\n"
            "  ours/(floor with charges, %d threads) %.2f\n",
            kReaders, charges.median, charges.min, charges.cpu, withCharges.rows,
            qPrintable(withCharges.paid.toText()), withCharges.bonuses, kParts, kReaders,
            ours.median / charges.median);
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
        for (int i = 0; i < runs; ++i) {
            if (!lavena::test::selectPeriod(&c))
                bench::wrong(QStringLiteral("the year was not shown in time"));
        }
        tick.stop();
        std::printf("interface thread's longest pause while the year is selected %d times: %lld ms\n", runs,
                    static_cast<long long>(longest));
    }

    // A gate keeps issuing tickets (its own connection, as the other gate's program) while the year
    // is selected again and again: the worst ticket shows how long a customer can be kept waiting.
    qint64 gateTickets = 0;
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
        for (int i = 0; i < runs; ++i) {
            if (!lavena::test::selectPeriod(&c))
                bench::wrong(QStringLiteral("the year was not shown in time beside the gate"));
        }
        stop = true;
        gate.join();
        gateTickets = qint64(ticketMs.size());
        bench::expectCount(
            QStringLiteral("the gate's tickets settled in the table"),
            countOf(inst.dbPath(), QStringLiteral("select count(*) from tqueue where fdate_out "
                                                  "is not null and fphonenumber like '891%'")),
            gateTickets);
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
    // What the report must hold: the year's visits of each post, those of the gate above included
    // (settled at a price, without a charge), by SQL of the benchmark's own; what the tickets charged
    // and the bonuses as the benchmark put them in.
    const YearExpected year = expectedOfYear(visits, kFirstDay, kLastDay);
    const QString yearRows =
        QStringLiteral("select count(*) from tqueue where fdate_out between '%1' and '%2'")
            .arg(kFirstDay.toString(Qt::ISODate), kLastDay.toString(Qt::ISODate));
    const qint64 postRows[2] = {countOf(inst.dbPath(), yearRows + QStringLiteral(" and fposttype=0")),
                                countOf(inst.dbPath(), yearRows + QStringLiteral(" and fposttype=1"))};
    bench::expectCount(QStringLiteral("visits in the table"), postRows[0] + postRows[1],
                       year.rows + gateTickets);
    const QString ourFile = out.filePath(periodReportName(kFirstDay, kLastDay));
    const auto checkReport = [&] {
        const ReportFigures r = readReport(ourFile);
        if (!r.readable)
            bench::wrong(QStringLiteral("the period report was not written: ") + ourFile);
        bench::expectCount(QStringLiteral("error lines in the period report"), r.errorLines, 0);
        for (int post = 0; post < 2; ++post) {
            const QString section =
                post == 0 ? QStringLiteral("self service") : QStringLiteral("operator post");
            bench::expectCount(QStringLiteral("the period report's lines of ") + section, r.visitLines[post],
                               postRows[post]);
            bench::expectCount(QStringLiteral("the period report's count of ") + section, r.counted[post],
                               postRows[post]);
        }
        bench::expectMoney(QStringLiteral("the period report's paid sums"), r.paid, year.paid);
        bench::expectCount(QStringLiteral("the period report's paid sums not amounts"), r.notAmounts, 0);
        bench::expectCount(QStringLiteral("the period report's bonuses"), r.bonuses, year.bonuses);
    };
    const auto checkShell = [&] {
        bench::expectCount(QStringLiteral("the shell's lines of the report's selects"),
                           bench::csvFigures(shellOut).lines, postRows[0] + postRows[1]);
    };
    const std::vector<Times> times = timeTurns(
        runs, {{[&] {
                    // Written in the background: timed to the moment the file is whole.
                    QFile::remove(ourFile);
                    QSignalSpy written(&program->site().mailing(), &ReportMailing::reportWritten);
                    child<ReportsTab>(&c, "ts3")->mailPeriodReport();
                    if (!written.wait(600000))
                        bench::wrong(QStringLiteral("the period report was not written in time"));
                    if (const QString failure = written.first().at(1).toString(); !failure.isEmpty())
                        bench::wrong(QStringLiteral("the period report failed: ") + failure);
                },
                checkReport},
               {[&] { runShell(inst.dbPath(), bothSelects(false), shellOut); }, checkShell, true},
               {[&] { runShell(inst.dbPath(), bothSelects(true), shellOut); }, checkShell, true}});
    const Times &ours = times[0], &indexed = times[1], &through = times[2];
    std::printf("period CSV report, whole year: the shell by the date index %.1f ms, not indexed %.1f ms\n",
                indexed.median, through.median);
    const Times shell = indexed.median < through.median ? indexed : through;
    qint64 reportLines = 0;
    bench::eachLine(ourFile, [&](QByteArrayView) { ++reportLines; });
    report("period CSV report, whole year (with what each ticket charged), beside the faster shell",
           QStringLiteral("%1 lines").arg(reportLines), ours,
           QStringLiteral("%1 lines").arg(bench::csvFigures(shellOut).lines), shell);
    QDir::setCurrent(home);

    if (!inst.dialogs.messages.isEmpty() || !inst.dialogs.errors.isEmpty())
        bench::wrong(QStringLiteral("the console showed: ") +
                     (inst.dialogs.errors + inst.dialogs.messages).join(QStringLiteral(" | ")));
    std::printf("answers checked: rows, totals, charges and bonuses on every side, the report's sections\n");
    return 0;
}
