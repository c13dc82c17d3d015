// The gate's work without a window: requests, entries, departures and copies, each with the outcome
// a front end shows. Runs on a database file of its own and prints into memory.

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <barrier>
#include <functional>
#include <mutex>
#include <thread>

#include "gate/desk.h"
#include "gate/gate.h"
#include "gate/state.h"
#include "mock/fixedclock.h"
#include "mock/gatedoubles.h"
#include "print/printer.h"
#include "print/tickets.h"
#include "store/pgengine.h"
#include "store/store.h"
#include "support/testdb.h"

using namespace lavena;

namespace {

// A clock that lets something happen the moment the gate asks for the time of the exit, the second
// time it asks (the first is the day of the look-up).
class EventClock final : public Clock {
public:
    QDateTime now() const override {
        if (onNow && ++asked == 2) {
            const auto once = std::move(onNow);
            onNow = nullptr;
            once();
        }
        return at;
    }
    QDateTime at{QDate(2026, 12, 12), QTime(10, 30, 0)};
    mutable std::function<void()> onNow;
    mutable int asked = 0;
};

struct Site {
    Site() {
        store.open(dir.filePath(QStringLiteral("lavena.db")));
        store.createSchema();
        desk.tariffs.selfService =
            int(store.addTariff(QStringLiteral("Самообслуживание"), QStringLiteral("15")));
        desk.tariffs.operatorPost = int(store.addTariff(QStringLiteral("Оператор"), QStringLiteral("20")));
    }
    QString path() const { return dir.filePath(QStringLiteral("lavena.db")); }

    QTemporaryDir dir;
    Store store;
    AppState state;
    RecordingDesk desk{state};
    MemoryPrinter printer;
    EntryTicket entryTicket{printer};
    ExitTicket exitTicket{printer};
    EventClock clock;
    Gate gate{store, clock, state, desk, entryTicket, exitTicket};
};

const QString kPhone = QStringLiteral("89161234567");

// Opens the store on the tests' server with new tables and the site's self-service tariff, and
// optionally kPhone's car inside since 10:00; returns that day.
QDate onTheServer(Store& store, const DbServer& server, Site& site, bool carInside) {
    test::emptyServerDatabase(server);
    store.open(server);
    store.createSchema();
    site.desk.tariffs.selfService =
        int(store.addTariff(QStringLiteral("Самообслуживание"), QStringLiteral("15")));
    const QDate today(2026, 12, 12);
    if (carInside)
        store.enterVisit(today, QTime(10, 0, 0), kPhone, SelfServicePost, site.desk.tariffs.selfService);
    return today;
}

}  // namespace

class TestGate : public QObject {
    Q_OBJECT
private slots:
    void requestIsAnsweredFromTheDesk_data();
    void requestIsAnsweredFromTheDesk();
    void entryStoresThenPrints_data();
    void entryStoresThenPrints();
    void entryWithTheDatabaseAwayStoresAndPrintsNothing();
    void departureSettlesOneVisit_data();
    void departureSettlesOneVisit();
    void departureLosesTheRaceToTheOtherGate();
    void departureWithTheDatabaseAway();
    void copiesFollowTheVisitsState();
    void anAnswerLostWithTheConnectionIsNotALostVisit_data();
    void anAnswerLostWithTheConnectionIsNotALostVisit();
    void aSilentServerHoldsTheGateSecondsNotForever();
    void regularsEarnTheirBonusAndEveryExitKeepsItsCharge();
    void twoExitGatesGiveEachBonusOnce();
    void aTicketOfZeroStandsPaidByItself();
};

void TestGate::requestIsAnsweredFromTheDesk_data() {
    QTest::addColumn<GateRequest>("request");
    QTest::addColumn<int>("freePosts");
    QTest::addColumn<bool>("operatorBusy");
    QTest::addColumn<bool>("databaseAway");
    QTest::addColumn<RequestAnswer>("answer");
    QTest::newRow("self-service, a post free")
        << GateRequest::SelfService << 1 << false << false << RequestAnswer::Accepted;
    QTest::newRow("self-service, posts full")
        << GateRequest::SelfService << 0 << false << false << RequestAnswer::PostsFull;
    QTest::newRow("operator post free")
        << GateRequest::OperatorPost << 0 << false << false << RequestAnswer::Accepted;
    QTest::newRow("operator post busy")
        << GateRequest::OperatorPost << 3 << true << false << RequestAnswer::OperatorBusy;
    QTest::newRow("self-service, database away")
        << GateRequest::SelfService << 1 << false << true << RequestAnswer::DatabaseAway;
    QTest::newRow("operator post, database away")
        << GateRequest::OperatorPost << 1 << false << true << RequestAnswer::DatabaseAway;
    // Leaving needs nothing of the database until the phone number is in.
    QTest::newRow("exit, database away") << GateRequest::Exit << 0 << true << true << RequestAnswer::Accepted;
}

void TestGate::requestIsAnsweredFromTheDesk() {
    QFETCH(GateRequest, request);
    QFETCH(int, freePosts);
    QFETCH(bool, operatorBusy);
    QFETCH(bool, databaseAway);
    Site site;
    site.desk.freePosts = freePosts;
    site.desk.operatorBusy = operatorBusy;
    site.desk.databaseAway = databaseAway;
    QTEST(site.gate.request(request), "answer");
}

void TestGate::entryStoresThenPrints_data() {
    QTest::addColumn<bool>("printing");
    QTest::addColumn<int>("printer");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("printed");
    QTest::addColumn<QString>("staffTold");
    QTest::newRow("printed") << true << int(MemoryPrinter::Prints) << int(TicketPrint::Printed) << 1
                             << QString();
    QTest::newRow("printing switched off")
        << false << int(MemoryPrinter::Prints) << int(TicketPrint::SwitchedOff) << 0 << QString();
    QTest::newRow("no printer: kept as a file")
        << true << int(MemoryPrinter::NoPrinter) << int(TicketPrint::SavedAsFile) << 1
        << QStringLiteral(
               "Талон въезда 89161234567 от 10:30:00: принтер не найден, талон сохранён в "
               "/data/print/ticket.pdf");
    QTest::newRow("printer refusing") << true << int(MemoryPrinter::Refuses) << int(TicketPrint::Failed) << 0
                                      << QStringLiteral("Талон въезда 89161234567 от 10:30:00: Нет бумаги");
}

void TestGate::entryStoresThenPrints() {
    QFETCH(bool, printing);
    QFETCH(int, printer);
    QFETCH(int, printed);
    QFETCH(QString, staffTold);
    Site site;
    site.desk.printing = printing;
    site.printer.mode = MemoryPrinter::Mode(printer);
    site.clock.at.setTime(QTime(10, 30, 0, 700));  // stored to the whole second

    const Entry entry = site.gate.enter(kPhone, OperatorPost);
    QVERIFY(entry.stored);
    QTEST(int(entry.print.outcome), "outcome");
    QCOMPARE(entry.price.toText(), QStringLiteral("20"));
    QCOMPARE(entry.freeMinutes, QStringLiteral("5"));
    QCOMPARE(site.desk.changes, 1);

    // The visit is stored whatever became of the print.
    const QVector<Visit> open = site.store.openVisits(QDate(2026, 12, 12));
    QCOMPARE(open.size(), 1);
    QCOMPARE(open[0].id, entry.visit.id);
    QCOMPARE(open[0].timeIn, QTime(10, 30, 0));
    QCOMPARE(open[0].postType, int(OperatorPost));
    QCOMPARE(open[0].tariffId, qint64(site.desk.tariffs.operatorPost));

    QCOMPARE(site.printer.printed.size(), printed);
    if (printed)
        QVERIFY(site.printer.printed[0].contains(QStringLiteral("|Въезд 12.12.2026 10:30|")));
    if (printed)
        QVERIFY(site.printer.printed[0].contains(QStringLiteral("|") + kPhone + QStringLiteral("|")));
    QCOMPARE(site.desk.notPrinted, staffTold.isEmpty() ? QStringList() : QStringList{staffTold});
}

void TestGate::entryWithTheDatabaseAwayStoresAndPrintsNothing() {
    Site site;
    Store away;  // never opened: every statement fails as on a server that went away
    Gate gate(away, site.clock, site.state, site.desk, site.entryTicket, site.exitTicket);
    const Entry entry = gate.enter(kPhone, SelfServicePost);
    QVERIFY(!entry.stored);
    QVERIFY(!entry.whyNotStored.isEmpty());
    QVERIFY(site.printer.printed.isEmpty());
    QCOMPARE(site.desk.changes, 0);
}

void TestGate::departureSettlesOneVisit_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QTime>("exit");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("amount");
    // Self-service at 15 a minute, entered at 10:00:00; 5 free minutes.
    QTest::newRow("settled") << kPhone << QTime(10, 12, 0) << int(Departure::Settled) << 12
                             << QStringLiteral("105");
    QTest::newRow("within the free minutes")
        << kPhone << QTime(10, 3, 59) << int(Departure::Settled) << 3 << QStringLiteral("0");
    QTest::newRow("phone not found") << QStringLiteral("89990000000") << QTime(10, 12, 0)
                                     << int(Departure::NotFound) << 0 << QStringLiteral("0");
}

void TestGate::departureSettlesOneVisit() {
    QFETCH(QString, phone);
    QFETCH(QTime, exit);
    QFETCH(int, minutes);
    QFETCH(QString, amount);
    Site site;
    const QDate today(2026, 12, 12);
    site.store.enterVisit(today, QTime(10, 0, 0), kPhone, SelfServicePost, site.desk.tariffs.selfService);
    site.clock.at = QDateTime(today, exit);

    const Departure out = site.gate.leave(phone);
    QTEST(int(out.outcome), "outcome");
    QCOMPARE(out.fare.minutes, minutes);
    QCOMPARE(out.fare.amount.toText(), amount);
    const bool settled = out.outcome == Departure::Settled;
    QCOMPARE(out.found, settled);
    QCOMPARE(site.store.openVisits(today).size(), settled ? 0 : 1);
    QCOMPARE(site.printer.printed.size(), settled ? 1 : 0);
    QCOMPARE(site.desk.changes, settled ? 1 : 0);
    if (settled) {
        QCOMPARE(site.store.servedVisits(today).at(0).price, std::optional<QString>(QStringLiteral("15")));
        QVERIFY(site.printer.printed[0].contains(QStringLiteral("Итого: ") + amount));
    }
}

void TestGate::departureLosesTheRaceToTheOtherGate() {
    Site site;
    const QDate today(2026, 12, 12);
    const qint64 id =
        site.store.enterVisit(today, QTime(10, 0, 0), kPhone, SelfServicePost, site.desk.tariffs.selfService);
    // The other exit gate settles the visit between this gate's look-up and its own settlement.
    Store otherGate;
    otherGate.open(site.path());
    site.clock.onNow = [&]() {
        QVERIFY(otherGate.settleVisit(id, today, QTime(10, 29, 0), QStringLiteral("15")));
    };

    const Departure out = site.gate.leave(kPhone);
    QCOMPARE(int(out.outcome), int(Departure::SettledByOtherGate));
    QVERIFY(out.found);
    QVERIFY(site.printer.printed.isEmpty());
    QCOMPARE(site.store.servedVisits(today).at(0).timeOut, QTime(10, 29, 0));
}

void TestGate::departureWithTheDatabaseAway() {
    Site site;
    Store away;
    Gate gate(away, site.clock, site.state, site.desk, site.entryTicket, site.exitTicket);
    const Departure out = gate.leave(kPhone);
    QCOMPARE(int(out.outcome), int(Departure::NotStored));
    QVERIFY(!out.found);
    QVERIFY(site.printer.printed.isEmpty());
}

void TestGate::copiesFollowTheVisitsState() {
    Site site;
    const QDate today(2026, 12, 12);
    site.store.enterVisit(today, QTime(10, 0, 0), kPhone, SelfServicePost, site.desk.tariffs.selfService);
    const Visit open = site.store.openVisits(today).at(0);
    QCOMPARE(int(site.gate.reprint(open).outcome), int(TicketPrint::Printed));
    QVERIFY(site.printer.printed.last().contains(QStringLiteral("Копия")));
    QVERIFY(site.printer.printed.last().contains(QStringLiteral("Въезд 12.12.2026 10:00")));

    site.clock.at = QDateTime(today, QTime(10, 20, 0));
    QCOMPARE(int(site.gate.leave(kPhone).outcome), int(Departure::Settled));
    const Visit served = site.store.servedVisits(today).at(0);
    site.printer.mode = MemoryPrinter::NoPrinter;
    const TicketPrint copy = site.gate.reprint(served);
    QCOMPARE(int(copy.outcome), int(TicketPrint::SavedAsFile));
    QVERIFY(site.printer.printed.last().contains(QStringLiteral("Итого: 225")));

    site.printer.mode = MemoryPrinter::Refuses;
    try {
        site.gate.reprint(served);
        QFAIL("a refused copy must say so");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Копия талона не напечатана: Нет бумаги"));
    }
}

void TestGate::anAnswerLostWithTheConnectionIsNotALostVisit_data() {
    QTest::addColumn<bool>("exit");
    QTest::newRow("entry") << false;
    QTest::newRow("exit") << true;
}

void TestGate::anAnswerLostWithTheConnectionIsNotALostVisit() {
    // On the tests' database server, through a proxy that passes the entry's insert (the exit's
    // commit) on and then breaks the connection before the server's answer comes back.
    QFETCH(bool, exit);
    const std::optional<DbServer> server = test::testServer();
    if (!server)
        QSKIP("the tests' database server");
    Site site;
    Store direct;
    const QDate today = onTheServer(direct, *server, site, exit);

    QProcess proxy;
    proxy.start(QStringLiteral("python3"),
                {QStringLiteral(CUT_PROXY), server->host, QString::number(server->port),
                 exit ? QStringLiteral("=commit") : QStringLiteral("insert into tqueue")});
    QVERIFY(proxy.waitForReadyRead(10000));
    DbServer throughProxy = *server;
    throughProxy.port = proxy.readLine().trimmed().toInt();
    Store gateStore;
    gateStore.open(throughProxy);
    Gate gate(gateStore, site.clock, site.state, site.desk, site.entryTicket, site.exitTicket);

    if (exit) {
        const Departure out = gate.leave(kPhone);
        QCOMPARE(int(out.outcome), int(Departure::Settled));
        QCOMPARE(out.fare.minutes, 30);
    } else {
        const Entry entry = gate.enter(kPhone, SelfServicePost);
        QVERIFY2(entry.stored, qPrintable(entry.whyNotStored));
    }
    // The customer got the ticket, staff were not told of a failure, the visit is there once.
    QCOMPARE(site.printer.printed.size(), 1);
    QCOMPARE(site.desk.notPrinted, QStringList());
    QCOMPARE(direct.openVisits(today).size(), exit ? 0 : 1);
    QCOMPARE(direct.servedVisits(today).size(), exit ? 1 : 0);
    if (exit)  // stored with the settlement, in the same transaction
        QVERIFY(direct.charge(direct.servedVisits(today).first().id).has_value());
    proxy.closeWriteChannel();
    QVERIFY(proxy.waitForFinished(10000));
}

void TestGate::aSilentServerHoldsTheGateSecondsNotForever() {
    // Every process of the tests' database server stopped where it is: the connection stays open
    // and nothing answers, as when the server's machine hangs.
    const std::optional<DbServer> server = test::testServer();
    if (!server)
        QSKIP("the tests' database server");
    Site site;
    Store gateStore;
    const QDate today = onTheServer(gateStore, *server, site, true);
    Gate gate(gateStore, site.clock, site.state, site.desk, site.entryTicket, site.exitTicket);

    QCOMPARE(test::controlTestServer(QStringLiteral("freeze")), 0);
    test::ServerPutBack thaw{QStringLiteral("thaw")};
    QElapsedTimer waited;
    waited.start();
    const Departure out = gate.leave(kPhone);
    const qint64 ms = waited.elapsed();
    qInfo("the gate answered a silent server after %lld ms", ms);
    QCOMPARE(int(out.outcome), int(Departure::NotStored));
    QVERIFY2(out.whyNotStored.contains(QStringLiteral("не ответил")), qPrintable(out.whyNotStored));
    // Far below the minute and more that libpq alone would wait: a customer at the gate is told
    // within twenty seconds.
    QVERIFY2(ms < 20000, qPrintable(QString::number(ms)));
    QVERIFY(!gateStore.serverAnswers());

    // The server goes on: the next customer is served on a new connection.
    QCOMPARE(test::controlTestServer(QStringLiteral("thaw")), 0);
    thaw.needed = false;
    const Departure again = gate.leave(kPhone);
    QVERIFY2(again.outcome == Departure::Settled, qPrintable(again.whyNotStored));
    QVERIFY(gateStore.serverAnswers());
    QCOMPARE(gateStore.servedVisits(today).size(), 1);
}

void TestGate::regularsEarnTheirBonusAndEveryExitKeepsItsCharge() {
    // Every third visit within 30 days earns ten more free minutes. Each visit lasts 20 minutes at
    // 15 a minute with 5 free: 225 without the bonus, 75 with it.
    Site site;
    site.desk.rule.on = true;
    site.desk.rule.every = 3;
    site.desk.rule.days = 30;
    site.desk.rule.bonus = {BonusKind::Minutes, 10};
    const QString other = QStringLiteral("89160000000");
    struct Step {
        QDate day;
        QString phone;
        int toBonusAtEntry;
        int countAtExit;
        bool bonus;
        const char* amount;
    };
    const Step steps[] = {
        {QDate(2026, 11, 1), kPhone, 3, 1, false, "225"},
        {QDate(2026, 11, 20), kPhone, 2, 2, false, "225"},
        {QDate(2026, 11, 20), other, 3, 1, false, "225"},  // another phone counts for itself
        {QDate(2026, 11, 25), kPhone, 1, 3, true, "75"},
        // The 1st of November has left the window: the 20th and the 25th make this the third again.
        {QDate(2026, 12, 10), kPhone, 1, 3, true, "75"},
        {QDate(2026, 12, 11), kPhone, 3, 4, false, "225"},
    };
    for (const Step& step : steps) {
        site.clock.at = QDateTime(step.day, QTime(10, 0, 0));
        const Entry entry = site.gate.enter(step.phone, SelfServicePost);
        QVERIFY2(entry.stored, qPrintable(entry.whyNotStored));
        QCOMPARE(entry.visitsToBonus, std::optional<int>(step.toBonusAtEntry));
        const QString hint = step.toBonusAtEntry == 1
                                 ? QStringLiteral("Бонус при выезде: 10 минут в подарок")
                                 : QStringLiteral("До бонуса: ") + visitsText(step.toBonusAtEntry - 1);
        QCOMPARE(entry.bonusHint, hint);
        QVERIFY2(site.printer.printed.last().contains(QLatin1Char('|') + hint + QLatin1Char('|')),
                 qPrintable(site.printer.printed.last()));
        site.clock.at = QDateTime(step.day, QTime(10, 20, 30));
        const Departure out = site.gate.leave(step.phone);
        QCOMPARE(int(out.outcome), int(Departure::Settled));
        QCOMPARE(out.visitCount, step.countAtExit);
        QCOMPARE(out.fare.bonus.has_value(), step.bonus);
        QCOMPARE(out.fare.amount.toText(QLocale::c()), QString::fromLatin1(step.amount));
        const QString greeting =
            step.bonus
                ? QStringLiteral("Спасибо, что вы с нами! Это ваш 3-й визит за 30 дней: 10 минут в подарок")
                : QString();
        QCOMPARE(out.bonusLine, greeting);
        QCOMPARE(site.printer.printed.last().contains(QLatin1Char('|') + greeting + QLatin1Char('|')),
                 step.bonus);
        // The charge is stored as the ticket says it.
        const std::optional<Charge> charge = site.store.charge(out.visit.id);
        QVERIFY(charge.has_value());
        QCOMPARE(charge->amount, out.fare.amount);
        QCOMPARE(charge->freeMinutes, step.bonus ? 15 : 5);
        QCOMPARE(charge->bonus, out.fare.bonus);
    }

    // Switched off: the amount is the described one, and the charge is kept all the same.
    site.desk.rule.on = false;
    site.clock.at = QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0));
    QVERIFY(!site.gate.enter(kPhone, SelfServicePost).visitsToBonus);
    site.clock.at = QDateTime(QDate(2026, 12, 12), QTime(10, 20, 30));
    const Departure off = site.gate.leave(kPhone);
    QCOMPARE(off.fare.amount.toText(QLocale::c()), QStringLiteral("225"));
    QCOMPARE(site.store.charge(off.visit.id)->bonus, std::optional<Bonus>());
}

void TestGate::twoExitGatesGiveEachBonusOnce() {
    // Two cars of one family leave by the two exit gates at the same moment, round after round: both
    // gates go for the same car first, the loser takes the other, and every settlement gets a count
    // of its own and every second one the bonus, never twice, never lost.
    Site site;
    const std::optional<DbServer> server = test::testServer();
    Store serverStore;
    if (server)
        onTheServer(serverStore, *server, site, false);
    Store& store = server ? serverStore : site.store;
    const QDate today(2026, 12, 12);
    LoyaltyRule rule;
    rule.on = true;
    rule.every = 2;
    rule.bonus = {BonusKind::Percent, 50};

    constexpr int kRounds = 15;
    std::barrier sync(3);
    std::mutex results;
    QVector<int> counts;
    int bonuses = 0;
    QStringList failures;
    const auto exitGate = [&]() {
        // Each gate with a connection of its own, made in its own thread as on its own PC.
        Store own;
        if (server)
            own.open(*server);
        else
            own.open(site.path());
        AppState state;
        RecordingDesk desk{state};
        desk.tariffs.selfService = site.desk.tariffs.selfService;
        desk.rule = rule;
        MemoryPrinter printer;
        EntryTicket entryTicket{printer};
        ExitTicket exitTicket{printer};
        EventClock clock;
        clock.at = QDateTime(today, QTime(9, 20, 0));
        Gate gate{own, clock, state, desk, entryTicket, exitTicket};
        for (int round = 0; round < kRounds; ++round) {
            sync.arrive_and_wait();  // the round's two cars are inside
            Departure out = gate.leave(kPhone);
            while (out.outcome == Departure::SettledByOtherGate)
                out = gate.leave(kPhone);  // the other gate took that car: the next one is this gate's
            {
                const std::lock_guard lock(results);
                if (out.outcome == Departure::Settled) {
                    counts << out.visitCount;
                    bonuses += out.fare.bonus.has_value();
                } else {
                    failures << QStringLiteral("round %1: outcome %2 %3")
                                    .arg(round)
                                    .arg(int(out.outcome))
                                    .arg(out.whyNotStored);
                }
            }
            sync.arrive_and_wait();  // both left
        }
    };
    std::thread first(exitGate);
    std::thread second(exitGate);
    for (int round = 0; round < kRounds; ++round) {
        for (int car = 0; car < 2; ++car)
            store.enterVisit(today, QTime(9, 0, 0), kPhone, SelfServicePost, site.desk.tariffs.selfService);
        sync.arrive_and_wait();
        sync.arrive_and_wait();
    }
    first.join();
    second.join();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    std::sort(counts.begin(), counts.end());
    QVector<int> expected;
    for (int n = 1; n <= 2 * kRounds; ++n)
        expected << n;
    QCOMPARE(counts, expected);
    QCOMPARE(bonuses, kRounds);
}

void TestGate::aTicketOfZeroStandsPaidByItself() {
    // Within the free minutes the ticket says 0: nobody waits for it at the desk. With a shift open
    // it counts in that shift; a ticket above zero waits for the cashier.
    Site site;
    const QDate day(2026, 12, 1);
    const auto visit = [&](const QString& phone, int minutes) {
        site.clock.at = QDateTime(day, QTime(10, 0, 0));
        site.gate.enter(phone, SelfServicePost);
        site.clock.at = QDateTime(day, QTime(10, minutes, 0));
        return site.gate.leave(phone);
    };
    const Departure free = visit(QStringLiteral("89000000001"), 3);
    QCOMPARE(free.fare.amount, Money());
    const std::optional<Payment> byItself = site.store.standingPaymentOf(free.visit.id);
    QVERIFY(byItself.has_value());
    QCOMPARE(int(byItself->method), int(PayMethod::None));
    QCOMPARE(byItself->amount, Money());
    QVERIFY(!byItself->shiftId);
    QCOMPARE(byItself->paidAt, QDateTime(day, QTime(10, 3, 0)));

    const Shift shift =
        site.store.startShift(QStringLiteral("Анна"), Money(), QDateTime(day, QTime(10, 30, 0)));
    const Departure inShift = visit(QStringLiteral("89000000002"), 4);
    QCOMPARE(site.store.standingPaymentOf(inShift.visit.id)->shiftId, std::optional(shift.id));
    const Departure paying = visit(QStringLiteral("89000000003"), 30);
    QVERIFY(paying.fare.amount > Money());
    QVERIFY(!site.store.standingPaymentOf(paying.visit.id));
    QCOMPARE(site.store.unpaidExits(day, day).size(), 1);
}

QTEST_MAIN(TestGate)
#include "test_gate.moc"
