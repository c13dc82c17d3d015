// The cash desk's tables: a shift from its opening to its close, payments and their cancellations,
// cash moves, the tickets that wait, and the rules that hold when both gates' consoles work on one
// database. Run on a database file, and once more on the tests' own database server.

#include <QTemporaryDir>
#include <QTest>
#include <barrier>
#include <memory>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/schema.h"
#include "store/store.h"
#include "support/testdb.h"

using namespace lavena;

namespace {

// Every ticket and shift falls on this day unless another is given, so the stored moments checked
// below begin with "2026-03-14T".
const QDate kDay(2026, 3, 14);

// Seconds are always zero, which is why stored moments such as "09:31:00" end in ":00".
QDateTime at(const QDate& day, int h, int m) {
    return QDateTime(day, QTime(h, m, 0));
}

// Returns the text of the CashDeskError that f throws; any other exception escapes and fails the
// test. If f throws nothing, the returned "(no refusal)" holds none of the phrases the checks look
// for, so a missing refusal fails them.
QString refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const CashDeskError& e) {
        return e.text();
    }
    return QStringLiteral("(no refusal)");
}

}  // namespace

class CashDeskStoreTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void aShiftRunsFromOpeningToClose();
    void refusals();
    void theWaitingTicketsAreThoseWithoutAStandingPayment();
    void aShiftAcrossMidnightTakesYesterdaysTickets();
    void twoConsolesPayOneTicketAtOnce();
    void twoConsolesOpenAShiftAtOnce();
    void aPaymentOutlivesACrashRightAfterIt();
    void aDatabaseOfTheVersionBeforeGetsTheDesk();

private:
    Store& store() { return *store_; }
    QString dbPath() const { return dir_->filePath(QStringLiteral("lavena.db")); }
    // A visit that left with its charge stored; returns its key.
    qint64 exitTicket(const QDate& day, int hour, int minute, const char* amount,
                      const char* phone = "89001234567");
    // Any single-valued query, not only a count: it also reads amounts and moments back as stored
    // text.
    QString count(const QString& sql) { return test::rawValueOn(store(), sql); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Store> store_;
};

// Each test gets a fresh directory and an empty database with the schema created, so no rows carry
// over between tests; a failed QVERIFY here stops init.
void CashDeskStoreTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    store_ = std::make_unique<Store>();
    test::openEmpty(*store_, dbPath());
    createSchema(*store_);
}

void CashDeskStoreTest::cleanup() {
    // The store is dropped before the directory, so the database is closed before its folder is
    // removed.
    store_.reset();
    dir_.reset();
}

// The visit enters at hour:00 and leaves at hour:minute, which is the ticket's timeOut. The amount
// is parsed in the C locale, so "120.5" takes a dot, and it is dereferenced, so it must be
// parsable.
qint64 CashDeskStoreTest::exitTicket(const QDate& day, int hour, int minute, const char* amount,
                                     const char* phone) {
    const qint64 id =
        store().enterVisit(day, QTime(hour, 0, 0), QString::fromLatin1(phone), SelfServicePost, 1);
    store().settleVisit(id, day, QTime(hour, minute, 0), QStringLiteral("10"));
    store().addCharge({id, 5, std::nullopt, *Money::parse(QString::fromLatin1(amount), QLocale::c())});
    return id;
}

void CashDeskStoreTest::aShiftRunsFromOpeningToClose() {
    QVERIFY(store().keepsPayments());
    // No shift is open before the first is started.
    QVERIFY(!store().openShift());
    const Shift s =
        store().startShift(QStringLiteral("  Анна   Петрова "), Money::whole(1000), at(kDay, 8, 0));
    QCOMPARE(store().openShift()->id, s.id);
    QCOMPARE(store().openShift()->cashier, QStringLiteral("Анна Петрова"));

    const qint64 a = exitTicket(kDay, 9, 30, "120.5");
    const qint64 b = exitTicket(kDay, 10, 15, "300");
    const qint64 c = exitTicket(kDay, 11, 0, "45");
    const Payment pa = store().payVisit(a, PayMethod::Cash, at(kDay, 9, 31));
    QCOMPARE(pa.amount, *Money::parse(QStringLiteral("120.5"), QLocale::c()));  // the ticket's, never typed
    store().payVisit(b, PayMethod::Card, at(kDay, 10, 16));
    const Payment pc = store().payVisit(c, PayMethod::Cash, at(kDay, 11, 1));
    // A cancellation is a payment row of its own that points at the one it cancels; it is stored
    // with amount -45.
    const Payment undo = store().cancelPayment(pc.id, QStringLiteral("оплатил картой"), at(kDay, 11, 2));
    QCOMPARE(undo.cancels, std::optional(pc.id));
    // Once its payment is cancelled, the ticket can be paid again.
    store().payVisit(c, PayMethod::Card, at(kDay, 11, 3));  // paid again, the other way
    store().moveCash(s.id, Money::whole(500), QStringLiteral("размен"), at(kDay, 12, 0));
    // Zero minus 200: a withdrawal, taken as a negative move.
    store().moveCash(s.id, Money() - Money::whole(200), QStringLiteral("на хозяйственные"), at(kDay, 13, 0));

    const Shift closed = store().closeShift(s.id, Money::whole(1400), at(kDay, 20, 0));
    // 1000 + 120.5 (cash) + 45 - 45 (cash cancelled) + 500 - 200
    QCOMPARE(closed.cashExpected, std::optional(*Money::parse(QStringLiteral("1420.5"), QLocale::c())));
    QVERIFY(!store().openShift());

    // As the rows stand, read by the test's own SQL: nothing deleted, the cancellation a row of its own.
    QCOMPARE(count(QStringLiteral("select count(*) from tpayment")), QStringLiteral("5"));
    QCOMPARE(
        count(QStringLiteral("select count(*) from tpayment where cancels is not null and amount='-45'")),
        QStringLiteral("1"));
    // The first cash row by key is pa, its amount kept as the text "120.5".
    QCOMPARE(count(QStringLiteral("select amount from tpayment where method='cash' order by _id limit 1")),
             QStringLiteral("120.5"));
    QCOMPARE(count(QStringLiteral("select cash_expected from tshift")), QStringLiteral("1420.5"));
    QCOMPARE(count(QStringLiteral("select cash_counted from tshift")), QStringLiteral("1400"));
    QCOMPARE(count(QStringLiteral("select closed_at from tshift")), QStringLiteral("2026-03-14T20:00:00"));
    QCOMPARE(count(QStringLiteral("select paid_at from tpayment where _id=%1").arg(pa.id)),
             QStringLiteral("2026-03-14T09:31:00"));
    // The amounts are cast to numbers before summing: 500 + (-200) = 300.
    QCOMPARE(count(QStringLiteral("select sum(cast(amount as numeric)) from tcashmove")).toDouble(), 300.0);
    QCOMPARE(store().shiftsBetween(kDay, kDay).size(), 1);
    // The cancellation counts as a line of its own.
    QCOMPARE(store().paymentLines(kDay, kDay).size(), 5);
    QCOMPARE(store().paymentLines(kDay, kDay).first().phone, QStringLiteral("89001234567"));
}

void CashDeskStoreTest::refusals() {
    const qint64 paid = exitTicket(kDay, 9, 30, "100");
    // A ticket charged 0 cannot be paid; the refusal names "0 руб.".
    const qint64 zero = exitTicket(kDay, 9, 40, "0");
    // Entered but never settled or charged: there is nothing to pay.
    const qint64 open =
        store().enterVisit(kDay, QTime(10, 0, 0), QStringLiteral("89000000009"), SelfServicePost, 1);

    QVERIFY(refusal([&] {
                store().payVisit(paid, PayMethod::Cash, at(kDay, 9, 31));
            }).startsWith(QStringLiteral("Откройте смену")));
    QVERIFY(refusal([&] {
                store().startShift(QStringLiteral("  "), Money(), at(kDay, 8, 0));
            }).contains(QStringLiteral("имя кассира")));
    // Opened with no cash; the refusals below depend on this shift being open.
    const Shift s = store().startShift(QStringLiteral("Анна"), Money(), at(kDay, 8, 0));
    QVERIFY(refusal([&] {
                store().startShift(QStringLiteral("Борис"), Money(), at(kDay, 8, 1));
            }).contains(QStringLiteral("Смена уже открыта: кассир Анна")));

    const Payment first = store().payVisit(paid, PayMethod::Card, at(kDay, 9, 31));
    // The refusal names the first payment's method, amount and moment, and its key.
    const QString twice = refusal([&] { store().payVisit(paid, PayMethod::Cash, at(kDay, 9, 32)); });
    QVERIFY2(twice.contains(QStringLiteral("уже оплачен: Картой, 100 руб., 14.03.2026 09:31:00")),
             qPrintable(twice));
    QVERIFY(twice.contains(QString::number(first.id)));
    QVERIFY(refusal([&] {
                store().payVisit(zero, PayMethod::Cash, at(kDay, 9, 41));
            }).contains(QStringLiteral("0 руб.")));
    QVERIFY(refusal([&] {
                store().payVisit(open, PayMethod::Cash, at(kDay, 10, 1));
            }).contains(QStringLiteral("нечего")));

    QVERIFY(refusal([&] {
                store().cancelPayment(first.id, QStringLiteral(" "), at(kDay, 9, 33));
            }).contains(QStringLiteral("причину")));
    const Payment undo = store().cancelPayment(first.id, QStringLiteral("ошибка"), at(kDay, 9, 33));
    QVERIFY(refusal([&] {
                store().cancelPayment(first.id, QStringLiteral("ещё раз"), at(kDay, 9, 34));
            }).contains(QStringLiteral("уже отменена")));
    QVERIFY(refusal([&] {
                store().cancelPayment(undo.id, QStringLiteral("отмена отмены"), at(kDay, 9, 34));
            }).contains(QStringLiteral("её саму")));

    // With the shift opened at zero and only a card payment since, a withdrawal of 1 is refused.
    QVERIFY(refusal([&] {
                store().moveCash(s.id, Money() - Money::whole(1), QStringLiteral("в банк"), at(kDay, 9, 35));
            }).contains(QStringLiteral("изъять")));
    QVERIFY(refusal([&] {
                store().moveCash(s.id, Money::whole(1), QString(), at(kDay, 9, 35));
            }).contains(QStringLiteral("причину")));

    // A payment of a shift closed since cannot be cancelled in the next.
    const Payment again = store().payVisit(paid, PayMethod::Cash, at(kDay, 9, 36));
    store().closeShift(s.id, Money::whole(100), at(kDay, 12, 0));
    QVERIFY(refusal([&] {
                store().closeShift(s.id, Money(), at(kDay, 12, 1));
            }).contains(QStringLiteral("уже закрыта")));
    store().startShift(QStringLiteral("Борис"), Money(), at(kDay, 12, 5));
    // Another shift is now open, so the payment of Анна's closed shift cannot be cancelled.
    QVERIFY(refusal([&] {
                store().cancelPayment(again.id, QStringLiteral("поздно"), at(kDay, 12, 6));
            }).contains(QStringLiteral("другую смену")));
    // Only first, its cancellation and again: no refused call left a row.
    QCOMPARE(count(QStringLiteral("select count(*) from tpayment")), QStringLiteral("3"));
}

void CashDeskStoreTest::theWaitingTicketsAreThoseWithoutAStandingPayment() {
    // Of these, only d (0.01, unpaid) and b (paid, then cancelled) wait on kDay: a is paid, the 0
    // ticket has nothing to pay, the 70 ticket is on the next day, and the washing visit has no
    // charge.
    const qint64 a = exitTicket(kDay, 9, 30, "100", "89000000001");
    const qint64 b = exitTicket(kDay, 10, 30, "250", "89000000002");
    exitTicket(kDay, 11, 30, "0", "89000000003");
    const qint64 d = exitTicket(kDay, 12, 30, "0.01", "89000000004");
    exitTicket(kDay.addDays(1), 8, 0, "70", "89000000005");
    store().enterVisit(kDay, QTime(13, 0, 0), QStringLiteral("89000000006"), SelfServicePost,
                       1);  // still washing
    store().startShift(QStringLiteral("Анна"), Money(), at(kDay, 8, 0));
    const Payment pb = store().payVisit(b, PayMethod::Cash, at(kDay, 10, 31));
    store().payVisit(a, PayMethod::Cash, at(kDay, 10, 32));
    store().cancelPayment(pb.id, QStringLiteral("вернули деньги"), at(kDay, 10, 33));

    const QVector<UnpaidExit> waiting = store().unpaidExits(kDay, kDay);
    QCOMPARE(waiting.size(), 2);
    QCOMPARE(waiting[0].visitId, d);  // newest first
    // The parsed "0.01" equals Money::fromUnits(100).
    QCOMPARE(waiting[0].amount, Money::fromUnits(100));
    QCOMPARE(waiting[0].phone, QStringLiteral("89000000004"));
    QCOMPARE(waiting[1].visitId, b);  // its payment was cancelled: it waits again
    QCOMPARE(waiting[1].timeOut, QTime(10, 30, 0));
    // Widening the range to the next day adds the 70 ticket.
    QCOMPARE(store().unpaidExits(kDay, kDay.addDays(1)).size(), 3);
}

void CashDeskStoreTest::aShiftAcrossMidnightTakesYesterdaysTickets() {
    const QDate next = kDay.addDays(1);
    const Shift s = store().startShift(QStringLiteral("Ночная"), Money::whole(300), at(kDay, 22, 0));
    const qint64 late = exitTicket(kDay, 23, 50, "80");
    // Dated the next day by its payment moment, though the ticket is from kDay.
    store().payVisit(late, PayMethod::Cash, at(next, 0, 20));  // paid after midnight, in the same shift
    const qint64 early = exitTicket(next, 1, 0, "40");
    store().payVisit(early, PayMethod::Card, at(next, 1, 1));
    QCOMPARE(store().openShift()->id, s.id);
    const Shift closed = store().closeShift(s.id, Money::whole(380), at(next, 7, 0));
    // 300 opening cash + 80 cash; the 40 paid by card is not counted.
    QCOMPARE(closed.cashExpected, std::optional(Money::whole(380)));
    // Both days see the shift; each day its own payments.
    QCOMPARE(store().shiftsBetween(kDay, kDay).size(), 1);
    QCOMPARE(store().shiftsBetween(next, next).size(), 1);
    QCOMPARE(store().shiftsBetween(next.addDays(1), next.addDays(1)).size(), 0);
    // Payments go by their own day: both fall on next, none on kDay.
    QCOMPARE(store().paymentLines(next, next).size(), 2);
    QCOMPARE(store().paymentLines(kDay, kDay).size(), 0);
}

void CashDeskStoreTest::twoConsolesPayOneTicketAtOnce() {
    // Both consoles press at the same moment, ticket after ticket: each ticket is paid exactly once,
    // and the console that lost is told of the other's payment. Each console is a connection of its
    // own, on a thread of its own.
    store().startShift(QStringLiteral("Анна"), Money(), at(kDay, 8, 0));
    QVector<qint64> tickets;
    // Twenty tickets leaving at 09:00 to 09:19.
    for (int i = 0; i < 20; ++i)
        tickets.append(exitTicket(kDay, 9, i, "100"));
    // Both threads leave the barrier together before each ticket, so their two calls race on the
    // same ticket.
    std::barrier press(2);
    QVector<QStringList> outcomes(2);
    const auto console = [&](PayMethod method, int which) {
        Store s;
        test::openSame(s, store());
        for (qint64 id : std::as_const(tickets)) {
            press.arrive_and_wait();
            try {
                // Each console records its outcome in ticket order, so entry i of both lists is
                // about ticket i.
                s.payVisit(id, method, at(kDay, 10, 0));
                outcomes[which] << QStringLiteral("paid");
            } catch (const CashDeskError& e) {
                outcomes[which] << e.text();
            } catch (const std::exception& e) {
                outcomes[which] << QStringLiteral("failed: ") + QString::fromUtf8(e.what());
            }
        }
    };
    std::thread here([&] { console(PayMethod::Cash, 0); });
    std::thread there([&] { console(PayMethod::Card, 1); });
    here.join();
    there.join();
    for (int i = 0; i < tickets.size(); ++i) {
        // value(i) gives an empty string if a console recorded fewer outcomes, which then fails
        // the checks.
        const QStringList both = {outcomes[0].value(i), outcomes[1].value(i)};
        QCOMPARE(both.count(QStringLiteral("paid")), 1);
        const QString lost = both[0] == QLatin1String("paid") ? both[1] : both[0];
        QVERIFY2(lost.startsWith(QStringLiteral("Талон уже оплачен")), qPrintable(lost));
    }
    // One row per ticket and one ticket per row: no double payment.
    QCOMPARE(count(QStringLiteral("select count(*) from tpayment")), QString::number(tickets.size()));
    QCOMPARE(count(QStringLiteral("select count(distinct visit_id) from tpayment")),
             QString::number(tickets.size()));
}

void CashDeskStoreTest::twoConsolesOpenAShiftAtOnce() {
    std::barrier press(2);
    // Two empty slots; each thread writes only its own.
    QStringList outcomes(2);
    const auto console = [&](const QString& cashier, int which) {
        Store s;
        test::openSame(s, store());
        press.arrive_and_wait();
        try {
            s.startShift(cashier, Money::whole(100), at(kDay, 8, 0));
            outcomes[which] = QStringLiteral("opened");
        } catch (const std::exception& e) {
            outcomes[which] = QString::fromUtf8(e.what());
        }
    };
    std::thread here([&] { console(QStringLiteral("Анна"), 0); });
    std::thread there([&] { console(QStringLiteral("Борис"), 1); });
    here.join();
    there.join();
    // Exactly one shift opens, and the loser's message says a shift is already open.
    QCOMPARE(outcomes.count(QStringLiteral("opened")), 1);
    QVERIFY2(outcomes.join(QLatin1Char('|')).contains(QStringLiteral("Смена уже открыта")),
             qPrintable(outcomes.join(QLatin1Char('|'))));
    QCOMPARE(count(QStringLiteral("select count(*) from tshift")), QStringLiteral("1"));
}

void CashDeskStoreTest::aPaymentOutlivesACrashRightAfterIt() {
    // The payment is committed before the console says "Оплачено": a console killed right after the
    // store's call returned leaves the row behind.
    const qint64 id = exitTicket(kDay, 9, 30, "100");
    store().startShift(QStringLiteral("Анна"), Money(), at(kDay, 8, 0));
    // Server and path are read before the store is dropped, so the child reopens the same database
    // through a connection of its own.
    const std::optional<DbServer> server = store().server();
    const QString path = store().path();
    store_.reset();
    const pid_t child = fork();
    QVERIFY(child >= 0);
    // The child pays and then kills itself; failing to open or pay exits 1, and 2 is reached only
    // if the kill returned.
    if (child == 0) {
        try {
            Store s;
            server ? s.open(*server) : s.open(path);
            s.payVisit(id, PayMethod::Cash, at(kDay, 9, 31));
        } catch (...) {
            _exit(1);
        }
        kill(getpid(), SIGKILL);  // no destructor, no close: as the power going
        _exit(2);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    // Only death by SIGKILL passes, which tells a payment that returned apart from one that threw.
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    store_ = std::make_unique<Store>();
    // No schema is created again: the database survived the child.
    server ? store_->open(*server) : store_->open(path);
    // The payment row outlived the killed process, and the ticket no longer waits.
    QCOMPARE(store().standingPaymentOf(id)->amount, Money::whole(100));
    QVERIFY(store().unpaidExits(kDay, kDay).isEmpty());
}

void CashDeskStoreTest::aDatabaseOfTheVersionBeforeGetsTheDesk() {
    // The tables as the version before the desk left them, with a day of visits.
    const qint64 paidBefore = exitTicket(kDay, 9, 30, "100");
    // The barrier tables are dropped too, so the database holds only what version 2 had.
    for (const char* sql : {"drop table tshift", "drop table tpayment", "drop table tcashmove",
                            "drop table tbarrier", "drop table tpassage", "update tschema set fversion=2"})
        test::rawSqlOn(store(), QString::fromLatin1(sql));
    Store old;
    test::openSame(old, store());
    QCOMPARE(old.schemaVersion(), 2);
    QVERIFY(!old.keepsPayments());
    QVERIFY(!old.openShift());
    // Returns the version found before upgrading, here 2.
    QCOMPARE(old.upgradeSchema(), 2);
    QCOMPARE(old.schemaVersion(), Store::kSchemaVersion);
    QVERIFY(old.keepsPayments());
    // The visits are as they were, and the ticket of before waits for its payment.
    QCOMPARE(old.servedVisits(kDay).size(), 1);
    // The ticket paid before the upgrade, whose payment went with the dropped tables, shows as
    // waiting.
    QCOMPARE(old.unpaidExits(kDay, kDay).size(), 1);
    old.startShift(QStringLiteral("Анна"), Money(), at(kDay, 10, 0));
    old.payVisit(paidBefore, PayMethod::Cash, at(kDay, 10, 1));
    QVERIFY(old.unpaidExits(kDay, kDay).isEmpty());
}

// Runs every private slot in order, with init and cleanup around each, without a GUI application.
QTEST_GUILESS_MAIN(CashDeskStoreTest)
#include "test_cashdesk_store.moc"
