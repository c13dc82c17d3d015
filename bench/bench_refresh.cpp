// The work tab's refresh, which runs at every customer request and after every ticket, beside a
// bare libsqlite3 step over the same rows. Run by turns: in each run the other gate writes and the
// program refreshes, this instance writes and the program refreshes, the program refreshes with
// nothing changed, and the other gate writes and the bare step reads.
//   bench_refresh [visits today=5000] [runs=31]
//   (small, as a check of its answers: 500 5)
// Half of the day's visits are served, half still in service. Every answer is checked against what
// the benchmark wrote: both lists' rows and the cash total on the work tab, both selects' rows on
// the bare side; a wrong one exits 1 with "WRONG ANSWER: ..." on standard error. Beside the clock,
// each side's processor time (this process's).

#include <sqlite3.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "answers.h"
#include "gui/widgets/textgrid.h"
#include "store/store.h"
#include "support/fixture.h"
#include "timings.h"

using namespace lavena;
using lavena::test::child;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 31;
    if (visits < 1 || runs < 1) {
        std::fprintf(stderr, "usage: bench_refresh [visits today] [runs], each at least 1\n");
        return 2;
    }

    test::Installation inst;
    {
        Store store;
        store.open(inst.dbPath());
        store.inTransaction([&] {
            const QDate today = inst.clock.today();
            for (int i = 0; i < visits; ++i) {
                const QTime in = QTime(6, 0).addSecs(i * 7);
                const qint64 id = store.enterVisit(today, in, QStringLiteral("8%1").arg(9000000000LL + i),
                                                   i % 10 == 0 ? OperatorPost : SelfServicePost, 1);
                if (i % 2 == 0)
                    store.settleVisit(id, today, in.addSecs(1500), QStringLiteral("12,5"));
            }
        });
    }
    auto program = inst.start();
    // The same rows read by bare libsqlite3 calls: both lists' selects, prepared once as the store
    // keeps its statements, the key, the post and the tariff read as integers, the texts as bytes, on a
    // connection used by this thread alone (as the program's): without SQLite's mutex on every call.
    sqlite3* db = nullptr;
    sqlite3_open_v2(inst.dbPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    const QByteArray today = inst.clock.today().toString(Qt::ISODate).toUtf8();
    std::vector<sqlite3_stmt*> statements;
    for (const char* sql : {"select _id, fdate_in, ftime_in, fdate_out, ftime_out, fphonenumber, "
                            "fposttype, ftarif, fcena from "
                            "tqueue where ftime_out is null and fdate_in=? order by _id",
                            "select _id, fdate_in, ftime_in, fdate_out, ftime_out, fphonenumber, "
                            "fposttype, ftarif, fcena from "
                            "tqueue where fdate_out=? order by _id"}) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        statements.push_back(st);
    }
    // The bare side's rows: in service, then served.
    std::pair<qint64, qint64> bareRows;
    const auto bare = [&] {
        qint64* counts[] = {&bareRows.first, &bareRows.second};
        for (size_t k = 0; k < statements.size(); ++k) {
            sqlite3_stmt* st = statements[k];
            sqlite3_reset(st);
            sqlite3_bind_text(st, 1, today.constData(), int(today.size()), SQLITE_STATIC);
            qint64 sink = 0, rows = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                ++rows;
                sink += sqlite3_column_int64(st, 0) + sqlite3_column_int(st, 6) + sqlite3_column_int64(st, 7);
                for (const int c : {1, 2, 3, 4, 5, 8})
                    sink += sqlite3_column_bytes(st, c) + (sqlite3_column_text(st, c) ? 1 : 0);
            }
            *counts[k] = sink >= 0 ? rows : -1;
        }
    };
    // What the benchmark wrote: each served visit stayed 25 minutes at 12,5 a minute; every write
    // below is a visit still in service.
    const qint64 served = (visits + 1) / 2;
    const Money cashTotal = Money::fromUnits(125000) * (25 * served);
    qint64 inService = visits / 2;
    const auto checkTab = [&](const char* after) {
        const QString when = QLatin1String(after);
        bench::expectCount(QStringLiteral("cars in service on the work tab after %1").arg(when),
                           child<TextGrid>(program->console(), "ncgrd_in")->rows(), inService);
        bench::expectCount(QStringLiteral("cars served on the work tab after %1").arg(when),
                           child<TextGrid>(program->console(), "ncgrd_out")->rows(), served);
        bench::expectMoney(
            QStringLiteral("the work tab's cash total after %1").arg(when),
            Money::parse(child<QLabel>(program->console(), "Label4")->text()).value_or(Money::whole(-1)),
            cashTotal);
    };
    // The other gate's instance writes between two refreshes: everything of today is read anew.
    Store other;
    other.open(inst.dbPath());
    int n = 0;
    const auto otherGateWrites = [&] {
        other.enterVisit(inst.clock.today(), QTime(23, 0).addSecs(++n), QStringLiteral("89990000000"),
                         SelfServicePost, 1);
        ++inService;
    };
    // This instance wrote one visit itself: the kept lists take it over without reading.
    const auto ownWrite = [&] {
        program->site().store().enterVisit(inst.clock.today(), QTime(23, 30).addSecs(++n),
                                           QStringLiteral("89990000001"), SelfServicePost, 1);
        ++inService;
    };
    const auto refresh = [&] { program->console()->refreshLists(); };
    program->console()->refreshLists();
    checkTab("the start");
    // Clock and processor time of each side, run by turns.
    struct Side {
        std::vector<double> ms;
        double cpu = 0;
        void time(const std::function<void()>& work) {
            QElapsedTimer t;
            const double before = bench::usageSeconds(RUSAGE_SELF);
            t.start();
            work();
            ms.push_back(t.nsecsElapsed() / 1e6);
            cpu += bench::usageSeconds(RUSAGE_SELF) - before;
        }
    };
    Side full, baseline, own, nothing;
    for (int i = 0; i < runs; ++i) {
        otherGateWrites();
        full.time(refresh);
        checkTab("the other gate wrote");
        // Only its own write since the refresh before.
        ownWrite();
        own.time(refresh);
        checkTab("an own ticket");
        nothing.time(refresh);
        checkTab("nothing changed");
        otherGateWrites();
        baseline.time(bare);
        bench::expectCount(QStringLiteral("cars in service read by the bare step"), bareRows.first,
                           inService);
        bench::expectCount(QStringLiteral("cars served read by the bare step"), bareRows.second, served);
    }
    std::printf(
        "refresh with %d visits today (%lld served), median of %d runs by turns, processor time of all "
        "runs beside:\n",
        visits, served, runs);
    std::printf("  after the other gate wrote (read anew): %.2f ms, processor %.3f s\n", median(full.ms),
                full.cpu);
    std::printf("  bare libsqlite3 step over the same rows: %.2f ms, processor %.3f s  -> ratio %.2f\n",
                median(baseline.ms), baseline.cpu, median(full.ms) / median(baseline.ms));
    std::printf("  after an own ticket (kept lists):       %.2f ms, processor %.3f s\n", median(own.ms),
                own.cpu);
    std::printf("  nothing changed:                        %.2f ms, processor %.3f s\n", median(nothing.ms),
                nothing.cpu);
    for (sqlite3_stmt* st : statements)
        sqlite3_finalize(st);
    sqlite3_close(db);
    if (!inst.dialogs.errors.isEmpty())
        bench::wrong(QStringLiteral("the program showed: ") +
                     inst.dialogs.errors.join(QStringLiteral(" | ")));
    std::printf(
        "answers checked: both lists' rows and the cash total on the work tab, the bare step's rows\n");
    return 0;
}
