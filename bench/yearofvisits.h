#pragma once

// A year of settled visits for the benchmarks, written straight into a database file.

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTime>
#include <QVariant>
#include <algorithm>

#include "support/testdb.h"

inline const QDate kYearStart(2026, 1, 1);
inline const QDate kYearEnd(2026, 12, 31);

// Settled visits in the order they happen: ids grow with the date, as in a real year. Entry between
// 08:00 and 20:00, a stay of 5 to 64 minutes; one visit in ten at the operator post. Each with what
// its ticket charged, as every exit stores it, one in twenty with a bonus of ten minutes.
inline void fillYearOfVisits(const QString& dbPath, int count) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(dbPath);
    db.open();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("insert into tqueue (fdate_in,ftime_in,fdate_out,ftime_out,fphonenumber,fposttype,"
                       "ftarif,fcena) values (?,?,?,?,?,?,?,?)"));
    QSqlQuery charge(db);
    charge.prepare(
        QStringLiteral("insert into tcharge (visit_id,free_min,bonus_kind,bonus,amount) values "
                       "(last_insert_rowid(),?,?,?,?)"));
    const qint64 days = kYearStart.daysTo(kYearEnd) + 1;
    for (int i = 0; i < count; ++i) {
        const QString day = kYearStart.addDays(i * days / count).toString(Qt::ISODate);
        const QTime in = QTime(8, 0).addSecs((i * 37) % (12 * 3600));
        const bool operatorPost = i % 10 == 0;
        q.addBindValue(day);
        q.addBindValue(in.toString(QStringLiteral("HH:mm:ss")));
        q.addBindValue(day);
        q.addBindValue(in.addSecs(60 * (5 + i % 60)).toString(QStringLiteral("HH:mm:ss")));
        q.addBindValue(QStringLiteral("8%1").arg(9000000000LL + i));
        q.addBindValue(operatorPost ? 1 : 0);
        q.addBindValue(operatorPost ? 2 : 1);
        q.addBindValue(operatorPost ? QStringLiteral("12,5") : QStringLiteral("10"));
        q.exec();
        const bool bonus = i % 20 == 0;
        const int minutes = 5 + i % 60;
        const int free = bonus ? 15 : 5;
        charge.addBindValue(free);
        charge.addBindValue(bonus ? QVariant(QStringLiteral("minutes")) : QVariant());
        charge.addBindValue(bonus ? QVariant(10) : QVariant());
        const double perMinute = operatorPost ? 12.5 : 10;
        charge.addBindValue(QString::number(std::max(0, minutes - free) * perMinute));
        charge.exec();
    }
    db.commit();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// The same year's settled visits, each with what its ticket charged, made by a database server
// itself, in the year given, ids growing with the date.
inline void fillYearOfVisitsOnServer(const lavena::DbServer& server, int count, int year) {
    lavena::test::rawServerConnection(server)->exec(
        QStringLiteral(
            "insert into tqueue (fdate_in,ftime_in,fdate_out,ftime_out,fphonenumber,fposttype,ftarif,fcena) "
            "select d, to_char(time '08:00' + make_interval(secs => (i*37) %% 43200), 'HH24:MI:SS'), d, "
            "to_char(time '08:00' + make_interval(secs => (i*37) %% 43200 + 60*(5 + i %% 60)), "
            "'HH24:MI:SS'), '8' || (9000000000 + i), case when i %% 10 = 0 then 1 else 0 end, "
            "case when i %% 10 = 0 then 2 else 1 end, case when i %% 10 = 0 then '12,5' else '10' end "
            "from (select i, to_char(date '%2-01-01' + (i::bigint * 365 / %1)::int, 'YYYY-MM-DD') as d "
            "from generate_series(0, %1 - 1) i) g")
            .arg(count)
            .arg(year)
            .replace(QStringLiteral("%%"), QStringLiteral("%")));
    // The charges of the visits just made, as the file's year has them: one in twenty with a bonus.
    lavena::test::rawServerConnection(server)->exec(QStringLiteral(
        "insert into tcharge (visit_id,free_min,bonus_kind,bonus,amount) "
        "select _id, case when b then 15 else 5 end, case when b then 'minutes' end, case when b then 10 end, "
        "(greatest(0, 5 + i % 60 - case when b then 15 else 5 end) * case when i % 10 = 0 then 12.5 else 10 end)"
        "::text from (select _id, i, i % 20 = 0 as b from (select _id, row_number() over (order by _id) - 1 as i "
        "from tqueue q where not exists (select 1 from tcharge c where c.visit_id = q._id)) n) g"));
    lavena::test::rawServerConnection(server)->exec(QStringLiteral("vacuum analyze tqueue"));
    lavena::test::rawServerConnection(server)->exec(QStringLiteral("vacuum analyze tcharge"));
}
