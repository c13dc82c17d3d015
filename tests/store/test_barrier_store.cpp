// The barriers' tables: openings kept as they went, the car over a loop that uses the newest unused
// opening of its gate (and two readers of one loop that never share one), the failures that stay
// failed, the copy into another database, and a database of the version before that gets the
// tables. Run on a database file, and once more on the tests' own database server.

#include <QTemporaryDir>
#include <QTest>
#include <barrier>
#include <memory>
#include <thread>

#include "store/schema.h"
#include "store/store.h"
#include "support/testdb.h"

using namespace lavena;

namespace {

const QDate kDay(2026, 3, 14);

// A moment of the day (or of another) from its "HH:mm:ss".
QDateTime at(const char* time, const QDate& day = kDay) {
    return QDateTime(day, QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss")));
}

BarrierOpening opening(BarrierGate gate, const QDateTime& when, OpeningCause cause,
                       std::optional<qint64> visit, bool ok = true) {
    BarrierOpening o;
    o.gate = gate;
    o.openedAt = when;
    o.cause = cause;
    o.visitId = visit;
    o.ok = ok;
    if (!ok)
        o.error = QStringLiteral("Modbus: нет ответа");
    return o;
}

// A row as stored, read by the test's own SQL: every column as text, "null" for a null.
QString storedOpening(const Store& store, qint64 id) {
    return test::rawValueOn(
        store, QStringLiteral("select gate || '|' || opened_at || '|' || cause || '|' || "
                              "coalesce(cast(visit_id as text), 'null') || '|' || coalesce(who, 'null') || "
                              "'|' || coalesce(reason, 'null') || '|' || cast(ok as text) || '|' || "
                              "coalesce(error, 'null') from tbarrier where _id=%1")
                   .arg(id));
}

QString storedPassage(const Store& store, qint64 id) {
    return test::rawValueOn(store, QStringLiteral("select gate || '|' || passed_at || '|' || "
                                                  "coalesce(cast(barrier_id as text), 'null') from "
                                                  "tpassage where _id=%1")
                                       .arg(id));
}

// One opening or one car of a case of the loop: at a gate ("in" or "out"), at a time of kDay.
struct OpeningAt {
    const char* gate;
    const char* time;
    bool ok;
};
struct CarAt {
    const char* gate;
    const char* time;
    const char* since;
    int uses;  // the case's opening it uses, by its place in the list; -1 for none
};

}  // namespace

Q_DECLARE_METATYPE(QVector<OpeningAt>)
Q_DECLARE_METATYPE(QVector<CarAt>)

class BarrierStoreTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void openingsAreKeptAsTheyWent();
    void aCarUsesTheNewestUnusedOpeningOfItsGate_data();
    void aCarUsesTheNewestUnusedOpeningOfItsGate();
    void twoReadersOfOneLoopNeverShareAnOpening();
    void failuresStayUntilALaterOpeningMakesThemGood();
    void theRowsAreCopiedWithTheirKeys();
    void aDatabaseOfTheVersionBeforeGetsTheBarriers();

private:
    Store& store() { return *store_; }
    QString dbPath() const { return dir_->filePath(QStringLiteral("lavena.db")); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Store> store_;
};

void BarrierStoreTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    store_ = std::make_unique<Store>();
    test::openEmpty(*store_, dbPath());
    createSchema(*store_);
}

void BarrierStoreTest::cleanup() {
    store_.reset();
    dir_.reset();
}

void BarrierStoreTest::openingsAreKeptAsTheyWent() {
    QVERIFY(store().keepsBarriers());
    BarrierOpening staff = opening(BarrierGate::Out, at("12:00:00"), OpeningCause::Staff, std::nullopt);
    staff.who = QStringLiteral("Анна Петрова");
    staff.reason = QStringLiteral("машина без талона, «на эвакуатор»");
    const QVector<BarrierOpening> made = {
        opening(BarrierGate::In, at("00:00:00"), OpeningCause::Ticket, 41),
        opening(BarrierGate::Out, at("09:30:15"), OpeningCause::Payment, 42, false),
        staff,
        opening(BarrierGate::Out, at("23:59:59"), OpeningCause::Emergency, std::nullopt),
        opening(BarrierGate::Out, at("00:00:00", kDay.addDays(1)), OpeningCause::Free, 43),
    };
    QVector<BarrierOpening> kept;
    for (const BarrierOpening& o : made) {
        kept.append(store().addOpening(o));
        QCOMPARE(kept.last().openedAt, o.openedAt);
    }
    QVERIFY(kept[0].id > 0 && kept[1].id > kept[0].id);

    // As stored, for the programs that read the table: names, ISO moments, 0/1, empty texts.
    const QStringList stored = {
        QStringLiteral("in|2026-03-14T00:00:00|ticket|41|||1|"),
        QStringLiteral("out|2026-03-14T09:30:15|payment|42|||0|Modbus: нет ответа"),
        QStringLiteral("out|2026-03-14T12:00:00|staff|null|Анна Петрова|машина без талона, «на "
                       "эвакуатор»|1|"),
        QStringLiteral("out|2026-03-14T23:59:59|emergency|null|||1|"),
        QStringLiteral("out|2026-03-15T00:00:00|free|43|||1|"),
    };
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(storedOpening(store(), kept[i].id), stored[i]);

    // Read back whole, in the order made; the next day's opening is not the day's.
    const QVector<BarrierOpening> day = store().openingsBetween(kDay, kDay);
    QCOMPARE(day.size(), 4);
    for (int i = 0; i < day.size(); ++i) {
        QCOMPARE(day[i].id, kept[i].id);
        QCOMPARE(day[i].gate, made[i].gate);
        QCOMPARE(day[i].openedAt, made[i].openedAt);
        QCOMPARE(day[i].cause, made[i].cause);
        QCOMPARE(day[i].visitId, made[i].visitId);
        QCOMPARE(day[i].who, made[i].who);
        QCOMPARE(day[i].reason, made[i].reason);
        QCOMPARE(day[i].ok, made[i].ok);
        QCOMPARE(day[i].error, made[i].error);
    }
    QVERIFY(day[0].who.isEmpty() && day[0].error.isEmpty());
    QCOMPARE(store().openingsBetween(kDay, kDay.addDays(1)).size(), 5);
    QVERIFY(store().openingsBetween(kDay.addDays(-1), kDay.addDays(-1)).isEmpty());
}

void BarrierStoreTest::aCarUsesTheNewestUnusedOpeningOfItsGate_data() {
    QTest::addColumn<QVector<OpeningAt>>("openings");
    QTest::addColumn<QVector<CarAt>>("cars");
    QTest::newRow("the newest unused opening, then the one before")
        << QVector<OpeningAt>{{"in", "10:00:00", true}, {"in", "10:01:00", true}}
        << QVector<CarAt>{{"in", "10:02:00", "09:58:00", 1}, {"in", "10:03:00", "09:59:00", 0}};
    QTest::newRow("a second car on one opening has none")
        << QVector<OpeningAt>{{"in", "10:00:00", true}}
        << QVector<CarAt>{{"in", "10:00:20", "09:58:00", 0}, {"in", "10:00:25", "09:58:00", -1}};
    QTest::newRow("a failed opening is never used")
        << QVector<OpeningAt>{{"out", "10:00:00", true}, {"out", "10:01:00", false}}
        << QVector<CarAt>{{"out", "10:02:00", "09:58:00", 0}, {"out", "10:02:30", "09:58:00", -1}};
    QTest::newRow("an opening before `since` is not used")
        << QVector<OpeningAt>{{"in", "09:50:00", true}}
        << QVector<CarAt>{{"in", "10:00:00", "09:58:00", -1}, {"in", "10:00:10", "09:50:00", 0}};
    QTest::newRow("the other gate's opening is not used")
        << QVector<OpeningAt>{{"out", "10:00:00", true}}
        << QVector<CarAt>{{"in", "10:00:30", "09:58:00", -1}, {"out", "10:00:40", "09:58:00", 0}};
    QTest::newRow("an opening after the car is not used")
        << QVector<OpeningAt>{{"in", "10:05:00", true}}
        << QVector<CarAt>{{"in", "10:04:59", "10:00:00", -1}, {"in", "10:05:01", "10:00:00", 0}};
    QTest::newRow("both bounds are the opening's own second")
        << QVector<OpeningAt>{{"in", "10:00:00", true}} << QVector<CarAt>{{"in", "10:00:00", "10:00:00", 0}};
}

void BarrierStoreTest::aCarUsesTheNewestUnusedOpeningOfItsGate() {
    QFETCH(QVector<OpeningAt>, openings);
    QFETCH(QVector<CarAt>, cars);
    const auto gateOf = [](const char* name) { return *barrierGateNamed(QString::fromLatin1(name)); };
    QVector<qint64> ids;
    for (const OpeningAt& o : openings) {
        ids.append(
            store()
                .addOpening(opening(gateOf(o.gate), at(o.time), OpeningCause::Ticket, ids.size() + 1, o.ok))
                .id);
    }
    for (const CarAt& car : cars) {
        const Passage p = store().addPassage(gateOf(car.gate), at(car.time), at(car.since));
        const QString uses = car.uses < 0 ? QStringLiteral("null") : QString::number(ids[car.uses]);
        const QString expected =
            QStringLiteral("%1|2026-03-14T%2|%3").arg(QLatin1String(car.gate), QLatin1String(car.time), uses);
        QCOMPARE(storedPassage(store(), p.id), expected);
        QCOMPARE(p.barrierId.has_value(), car.uses >= 0);
        if (p.barrierId)
            QCOMPARE(*p.barrierId, ids[car.uses]);
        QCOMPARE(p.withoutTicket(), car.uses < 0);
    }
    const QVector<Passage> day = store().passagesBetween(kDay, kDay);
    QCOMPARE(day.size(), cars.size());
    for (int i = 0; i < cars.size(); ++i) {
        QCOMPARE(barrierGateName(day[i].gate), QString::fromLatin1(cars[i].gate));
        QCOMPARE(day[i].passedAt, at(cars[i].time));
    }
}

void BarrierStoreTest::twoReadersOfOneLoopNeverShareAnOpening() {
    // Both PCs read the exit's loop and report the same car at the same moment, opening after
    // opening: each opening is used exactly once, and the other report is a car without a ticket.
    // Each reader is a connection of its own, on a thread of its own.
    constexpr int kRounds = 20;
    std::barrier together(2);
    QVector<QStringList> failures(2);
    const auto reader = [&](int which) {
        Store s;
        test::openSame(s, store());
        const auto tryTo = [&](const std::function<void()>& f) {
            try {
                f();
            } catch (const std::exception& e) {
                failures[which] << QString::fromUtf8(e.what());
            }
        };
        for (int round = 0; round < kRounds; ++round) {
            const QDateTime opened = at("10:00:00").addSecs(round * 60);
            if (which == 0)
                tryTo([&] {
                    s.addOpening(opening(BarrierGate::Out, opened, OpeningCause::Payment, round + 1));
                });
            together.arrive_and_wait();  // the opening is there for both
            tryTo([&] { s.addPassage(BarrierGate::Out, opened.addSecs(30), at("10:00:00")); });
            together.arrive_and_wait();  // both cars are kept before the next opening
        }
    };
    std::thread here([&] { reader(0); });
    std::thread there([&] { reader(1); });
    here.join();
    there.join();
    QVERIFY2(failures[0].isEmpty() && failures[1].isEmpty(),
             qPrintable((failures[0] + failures[1]).join(QLatin1Char('\n'))));
    QCOMPARE(test::rawValueOn(store(), QStringLiteral("select count(*) from tpassage")),
             QString::number(2 * kRounds));
    QCOMPARE(test::rawValueOn(store(), QStringLiteral("select count(distinct barrier_id) from tpassage")),
             QString::number(kRounds));
    QCOMPARE(
        test::rawValueOn(store(), QStringLiteral("select count(*) from tpassage where barrier_id is null")),
        QString::number(kRounds));
}

void BarrierStoreTest::failuresStayUntilALaterOpeningMakesThemGood() {
    using G = BarrierGate;
    using C = OpeningCause;
    const struct {
        G gate;
        const char* time;
        C cause;
        std::optional<qint64> visit;
        bool ok;
        bool staysFailed;  // for a failed one
    } openings[] = {
        // Made good by the same gate for the same visit, whatever the cause.
        {G::In, "08:00:00", C::Ticket, 1, false, false},
        {G::In, "08:00:05", C::Ticket, 1, true, false},
        {G::Out, "08:10:00", C::Payment, 2, false, false},
        {G::Out, "08:10:00", C::Free, 2, true, false},  // the same second, made after
        // Nothing after it.
        {G::Out, "09:00:00", C::Payment, 3, false, true},
        // Another visit's opening makes nothing good.
        {G::Out, "09:10:00", C::Free, 4, false, true},
        {G::Out, "09:11:00", C::Free, 5, true, false},
        // Nor the other gate's.
        {G::In, "09:20:00", C::Ticket, 6, false, true},
        {G::Out, "09:21:00", C::Payment, 6, true, false},
        // Nor an opening before it, nor a later one that failed too.
        {G::In, "09:29:00", C::Ticket, 7, true, false},
        {G::In, "09:30:00", C::Ticket, 7, false, true},
        {G::In, "09:31:00", C::Ticket, 7, false, true},
        // Staff and emergency name no visit: the same cause at the same gate makes good.
        {G::In, "10:00:00", C::Staff, std::nullopt, false, false},
        {G::In, "10:01:00", C::Staff, std::nullopt, true, false},
        {G::Out, "10:10:00", C::Emergency, std::nullopt, false, true},
        {G::Out, "10:11:00", C::Staff, std::nullopt, true, false},
        {G::In, "10:20:00", C::Emergency, std::nullopt, false, false},
        // A ticket's failure without a visit is never made good.
        {G::In, "10:30:00", C::Ticket, std::nullopt, false, true},
        {G::In, "10:31:00", C::Ticket, std::nullopt, true, false},
    };
    QVector<qint64> staying;
    for (const auto& o : openings) {
        const qint64 id = store().addOpening(opening(o.gate, at(o.time), o.cause, o.visit, o.ok)).id;
        if (!o.ok && o.staysFailed)
            staying.append(id);
    }
    // The next day: the emergency opening of the entry made good, and a failure that is no day's.
    store().addOpening(opening(G::In, at("07:00:00", kDay.addDays(1)), C::Emergency, std::nullopt));
    store().addOpening(opening(G::In, at("07:05:00", kDay.addDays(1)), C::Ticket, 9, false));

    QVector<qint64> failed;
    for (const BarrierOpening& o : store().failedOpeningsBetween(kDay, kDay)) {
        QVERIFY(!o.ok);
        QCOMPARE(o.error, QStringLiteral("Modbus: нет ответа"));
        failed.append(o.id);
    }
    QCOMPARE(failed, staying);
    QCOMPARE(store().failedOpeningsBetween(kDay, kDay.addDays(1)).size(), staying.size() + 1);
}

void BarrierStoreTest::theRowsAreCopiedWithTheirKeys() {
    // A file of a gate PC, with a day of openings and cars, copied into the database the test runs
    // on, as --copy-db copies: keys kept, and the next row after them.
    Store file;
    file.open(dir_->filePath(QStringLiteral("source.db")));
    createSchema(file);
    const qint64 in = file.addOpening(opening(BarrierGate::In, at("09:00:00"), OpeningCause::Ticket, 7)).id;
    BarrierOpening staff =
        opening(BarrierGate::Out, at("09:30:00"), OpeningCause::Staff, std::nullopt, false);
    staff.who = QStringLiteral("Борис");
    staff.reason = QStringLiteral("проверка");
    const qint64 out = file.addOpening(staff).id;
    const qint64 car = file.addPassage(BarrierGate::In, at("09:00:10"), at("08:58:00")).id;
    const qint64 stranger = file.addPassage(BarrierGate::Out, at("09:40:00"), at("09:38:00")).id;

    QList<std::pair<QString, qint64>> copied;
    store().inTransaction([&]() { copied = store().copyFrom(file); });
    QVERIFY(copied.contains(std::pair(QStringLiteral("tbarrier"), qint64(2))));
    QVERIFY(copied.contains(std::pair(QStringLiteral("tpassage"), qint64(2))));
    for (qint64 id : {in, out})
        QCOMPARE(storedOpening(store(), id), storedOpening(file, id));
    for (qint64 id : {car, stranger})
        QCOMPARE(storedPassage(store(), id), storedPassage(file, id));
    QCOMPARE(storedPassage(store(), car), QStringLiteral("in|2026-03-14T09:00:10|%1").arg(in));

    QVERIFY(store().addOpening(opening(BarrierGate::In, at("11:00:00"), OpeningCause::Ticket, 8)).id > out);
    QVERIFY(store().addPassage(BarrierGate::In, at("11:00:05"), at("10:58:00")).id > stranger);
}

void BarrierStoreTest::aDatabaseOfTheVersionBeforeGetsTheBarriers() {
    // The tables as the version before the barriers left them, with a paid visit; on a server, a
    // site of a chain that publishes the tables of that version.
    const qint64 visit =
        store().enterVisit(kDay, QTime(9, 0), QStringLiteral("89001234567"), SelfServicePost, 1);
    store().settleVisit(visit, kDay, QTime(9, 30), QStringLiteral("10"));
    store().addCharge({visit, 5, std::nullopt, Money::whole(100)});
    store().startShift(QStringLiteral("Анна"), Money(), at("08:00:00"));
    store().payVisit(visit, PayMethod::Card, at("09:31:00"));
    for (const char* sql : {"drop table tpassage", "drop table tbarrier", "update tschema set fversion=3"})
        test::rawSqlOn(store(), QString::fromLatin1(sql));
    if (store().server()) {
        test::rawSqlOn(store(), QStringLiteral("set client_min_messages = error; create publication "
                                               "lavena_site for table tqueue, ttarifs, tsystem, tcharge, "
                                               "tshift, tpayment, tcashmove"));
    }

    Store old;
    test::openSame(old, store());
    QCOMPARE(old.schemaVersion(), 3);
    QVERIFY(!old.keepsBarriers());
    QVERIFY(old.openingsBetween(kDay, kDay).isEmpty());  // read as a day without cars, not a failure
    QVERIFY(old.failedOpeningsBetween(kDay, kDay).isEmpty());

    QCOMPARE(old.upgradeSchema(), 3);
    QCOMPARE(old.schemaVersion(), Store::kSchemaVersion);
    QVERIFY(old.keepsBarriers());
    QCOMPARE(old.servedVisits(kDay).size(), 1);
    QCOMPARE(old.standingPaymentOf(visit)->method, PayMethod::Card);
    QCOMPARE(old.paymentLines(kDay, kDay).size(), 1);

    const BarrierOpening o =
        old.addOpening(opening(BarrierGate::Out, at("09:31:05"), OpeningCause::Payment, visit));
    QCOMPARE(old.addPassage(BarrierGate::Out, at("09:31:20"), at("09:29:00")).barrierId, std::optional(o.id));
    QCOMPARE(test::rawValueOn(store(), QStringLiteral("select count(*) from tpassage")), QStringLiteral("1"));
    if (store().server()) {
        QCOMPARE(test::rawValueOn(store(), QStringLiteral("select count(*) from pg_publication_tables where "
                                                          "pubname = 'lavena_site' and tablename in "
                                                          "('tbarrier', 'tpassage')")),
                 QStringLiteral("2"));
    }
}

QTEST_GUILESS_MAIN(BarrierStoreTest)
#include "test_barrier_store.moc"
