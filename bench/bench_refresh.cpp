// The work tab's refresh, which runs at every customer request and after every ticket.
//   bench_refresh [visits today=5000] [runs=31]
// Half of the day's visits are served, half still in service.

#include <sqlite3.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "store/store.h"
#include "support/fixture.h"

using namespace lavena;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 31;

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
    const auto timeRuns = [&](const std::function<void()>& before, const std::function<void()>& work) {
        std::vector<double> ms;
        QElapsedTimer t;
        for (int i = 0; i < runs; ++i) {
            before();
            t.start();
            work();
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    };
    // The same rows read by bare libsqlite3 calls: both lists' selects, prepared once as the store
    // keeps its statements, the key, the post and the tariff read as integers, the texts as bytes.
    sqlite3* db = nullptr;
    sqlite3_open_v2(inst.dbPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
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
    const auto bare = [&] {
        for (sqlite3_stmt* st : statements) {
            sqlite3_reset(st);
            sqlite3_bind_text(st, 1, today.constData(), int(today.size()), SQLITE_STATIC);
            qint64 sink = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                sink += sqlite3_column_int64(st, 0) + sqlite3_column_int(st, 6) + sqlite3_column_int64(st, 7);
                for (const int c : {1, 2, 3, 4, 5, 8})
                    sink += sqlite3_column_bytes(st, c) + (sqlite3_column_text(st, c) ? 1 : 0);
            }
            if (sink < 0)
                std::printf("?");
        }
    };
    // The other gate's instance writes between two refreshes: everything of today is read anew.
    Store other;
    other.open(inst.dbPath());
    int n = 0;
    const auto otherGateWrites = [&] {
        other.enterVisit(inst.clock.today(), QTime(23, 0).addSecs(++n), QStringLiteral("89990000000"),
                         SelfServicePost, 1);
    };
    // This instance wrote one visit itself: the kept lists take it over without reading.
    const auto ownWrite = [&] {
        program->site().store().enterVisit(inst.clock.today(), QTime(23, 30).addSecs(++n),
                                           QStringLiteral("89990000001"), SelfServicePost, 1);
    };
    program->console()->refreshLists();
    const double full = timeRuns(otherGateWrites, [&] { program->console()->refreshLists(); });
    const double own = timeRuns(ownWrite, [&] { program->console()->refreshLists(); });
    const double nothing = timeRuns([] {}, [&] { program->console()->refreshLists(); });
    const double baseline = timeRuns(otherGateWrites, bare);
    std::printf("refresh with %d visits today (%d served), median of %d runs:\n", visits, (visits + 1) / 2,
                runs);
    std::printf("  after the other gate wrote (read anew): %.2f ms\n", full);
    std::printf("  bare libsqlite3 step over the same rows: %.2f ms  -> ratio %.2f\n", baseline,
                full / baseline);
    std::printf("  after an own ticket (kept lists):       %.2f ms\n", own);
    std::printf("  nothing changed:                        %.2f ms\n", nothing);
    for (sqlite3_stmt* st : statements)
        sqlite3_finalize(st);
    sqlite3_close(db);
    return 0;
}
