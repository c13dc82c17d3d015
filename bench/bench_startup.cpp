// Start-up time of the whole program against a database of many settled visits.
//   bench_startup [visits=1000000] [runs=7]

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>

#include "store/store.h"
#include "support/fixture.h"

using namespace lavena;

namespace {

void fillVisits(const QString& dbPath, int count) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(dbPath);
    db.open();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("insert into tqueue (fdate_in,ftime_in,fdate_out,ftime_out,fphonenumber,fposttype,"
                       "ftarif,fcena) values (?,?,?,?,?,?,?,?)"));
    const QDate first(2026, 1, 1);
    for (int i = 0; i < count; ++i) {
        const QString day = first.addDays(i % 365).toString(Qt::ISODate);
        q.addBindValue(day);
        q.addBindValue(QStringLiteral("10:00:00"));
        q.addBindValue(day);
        q.addBindValue(QStringLiteral("10:25:00"));
        q.addBindValue(QStringLiteral("8%1").arg(9000000000LL + i));
        q.addBindValue(i % 2);
        q.addBindValue(1 + i % 2);
        q.addBindValue(QStringLiteral("10"));
        q.exec();
    }
    db.commit();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int visits = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;

    test::Installation inst;
    QElapsedTimer t;
    t.start();
    fillVisits(inst.dbPath(), visits);
    std::printf("filled %d visits in %.1f s\n", visits, t.elapsed() / 1000.0);

    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        t.restart();
        auto program = inst.start({QStringLiteral("in")});
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("start-up with %d visits: median %.1f ms, min %.1f ms, max %.1f ms (%d runs)\n", visits,
                ms[ms.size() / 2], ms.front(), ms.back(), runs);
    return inst.dialogs.messages.isEmpty() && inst.dialogs.errors.isEmpty() ? 0 : 1;
}
