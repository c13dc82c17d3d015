#pragma once

// A year of settled visits for the benchmarks, written straight into a database file or made by a
// database server, and what it holds between two days, worked out apart for checking answers.

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTime>
#include <QVariant>
#include <algorithm>

#include "domain/money.h"
#include "support/testdb.h"

inline const QDate kYearStart(2026, 1, 1);
inline const QDate kYearEnd(2026, 12, 31);

// Visit i of a year of `count`, as the functions below write it: settled visits in the order they
// happen, ids growing with the date as in a real year. Entry between 08:00 and 20:00, a stay of 5 to
// 64 minutes; one visit in ten at the operator post. Each with what its ticket charged, as every exit
// stores it, one in twenty with a bonus of ten minutes.
struct YearVisit {
    QDate day;
    QTime in;
    int minutes = 0;
    bool operatorPost = false;
    bool bonus = false;
    int freeMinutes = 0;
    qint64 priceUnits = 0;  // per minute, in Money's units
    qint64 paidUnits = 0;   // what the ticket charged, in Money's units
};

inline YearVisit yearVisit(int i, int count, const QDate& yearStart = kYearStart) {
    YearVisit v;
    v.day = yearStart.addDays(qint64(i) * 365 / count);
    v.in = QTime(8, 0).addSecs((qint64(i) * 37) % (12 * 3600));
    v.minutes = 5 + i % 60;
    v.operatorPost = i % 10 == 0;
    v.bonus = i % 20 == 0;
    v.freeMinutes = v.bonus ? 15 : 5;
    v.priceUnits = v.operatorPost ? 125000 : 100000;
    v.paidUnits = std::max(0, v.minutes - v.freeMinutes) * v.priceUnits;
    return v;
}

// What such a year holds of the visits that left from `first` to `last`, worked out from the rules
// above and not read back: what a benchmark checks the program's answers and its baselines' against.
struct YearExpected {
    qint64 rows = 0;
    qint64 operatorRows = 0;
    qint64 bonuses = 0;
    lavena::Money takings;  // every minute at the visit's price, as the period view sums them
    lavena::Money paid;     // what the tickets charged
};

inline YearExpected expectedOfYear(int count, const QDate& first, const QDate& last,
                                   const QDate& yearStart = kYearStart) {
    YearExpected e;
    for (int i = 0; i < count; ++i) {
        const YearVisit v = yearVisit(i, count, yearStart);
        if (v.day < first || v.day > last)
            continue;
        ++e.rows;
        e.operatorRows += v.operatorPost ? 1 : 0;
        e.bonuses += v.bonus ? 1 : 0;
        e.takings += lavena::Money::fromUnits(v.minutes * v.priceUnits);
        e.paid += lavena::Money::fromUnits(v.paidUnits);
    }
    return e;
}

// The year written straight into a database file.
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
    for (int i = 0; i < count; ++i) {
        const YearVisit v = yearVisit(i, count);
        const QString day = v.day.toString(Qt::ISODate);
        q.addBindValue(day);
        q.addBindValue(v.in.toString(QStringLiteral("HH:mm:ss")));
        q.addBindValue(day);
        q.addBindValue(v.in.addSecs(60 * v.minutes).toString(QStringLiteral("HH:mm:ss")));
        q.addBindValue(QStringLiteral("8%1").arg(9000000000LL + i));
        q.addBindValue(v.operatorPost ? 1 : 0);
        q.addBindValue(v.operatorPost ? 2 : 1);
        q.addBindValue(v.operatorPost ? QStringLiteral("12,5") : QStringLiteral("10"));
        q.exec();
        charge.addBindValue(v.freeMinutes);
        charge.addBindValue(v.bonus ? QVariant(QStringLiteral("minutes")) : QVariant());
        charge.addBindValue(v.bonus ? QVariant(10) : QVariant());
        // As the exit writes it: with a point, no trailing zeros.
        charge.addBindValue(QString::number(double(v.paidUnits) / lavena::Money::kScale));
        charge.exec();
    }
    db.commit();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// The same year's settled visits, each with what its ticket charged, made by a database server
// itself by the same rules, in the year given (of 365 days), ids growing with the date.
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
        "select _id, case when b then 15 else 5 end, case when b then 'minutes' end, case when b then 10 "
        "end, "
        "(greatest(0, 5 + i % 60 - case when b then 15 else 5 end) * case when i % 10 = 0 then 12.5 else 10 "
        "end)"
        "::text from (select _id, i, i % 20 = 0 as b from (select _id, row_number() over (order by _id) - 1 "
        "as i "
        "from tqueue q where not exists (select 1 from tcharge c where c.visit_id = q._id)) n) g"));
    lavena::test::rawServerConnection(server)->exec(QStringLiteral("vacuum analyze tqueue"));
    lavena::test::rawServerConnection(server)->exec(QStringLiteral("vacuum analyze tcharge"));
}
