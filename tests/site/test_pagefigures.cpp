// The owner's page's figures without an HTTP server: what it shows of the wash now and beside the
// database (the printer, the copies, the mail that waits), of the cash desk and the barriers, and of
// a period at a site and across a chain, each site's copy here a database file of its own.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

#include "io/inifile.h"
#include "io/outbox.h"
#include "mock/fixedclock.h"
#include "site/barrierstate.h"
#include "site/cashdesk.h"
#include "site/now.h"
#include "site/pagefigures.h"
#include "site/sitesettings.h"
#include "store/store.h"
#include "support/rawsql.h"

using namespace lavena;

namespace {

const QDate kToday(2026, 12, 12);
const QDateTime kNow(kToday, QTime(10, 0));

// lavena.ini in a folder, and a new database of four posts in its data folder beside it, named in
// the settings as the page finds it: relative to the data folder.
struct Wash {
    Wash() {
        QDir(dir.path()).mkdir(QStringLiteral("data"));
        settings().write_setting(QStringLiteral("db"), QStringLiteral("path"), QStringLiteral("lavena.db"));
        store.open(db());
        store.createSchema();
        store.addTariff(QStringLiteral("Самообслуживание"), QStringLiteral("10"));
        store.addTariff(QStringLiteral("Мойка оператором"), QStringLiteral("15"));
        SettingsSnapshot snapshot;
        snapshot.posts = 4;
        store.addSnapshot(snapshot);
    }
    QString appDir() const { return dir.path(); }
    QString data() const { return dir.filePath(QStringLiteral("data")); }
    QString db() const { return dir.filePath(QStringLiteral("data/lavena.db")); }
    SettingsFile settings() const { return SettingsFile(dir.path()); }
    void visit(const QDate& day, const QTime& in, const QTime& out, const QString& price,
               const QString& phone, PostType post = SelfServicePost) {
        const qint64 id = store.enterVisit(day, in, phone, post, post == OperatorPost ? 2 : 1);
        if (out.isValid())
            store.settleVisit(id, day, out, price);
    }
    // An exit ticket of so many whole roubles, left at the hour; a ticket of zero stands paid.
    qint64 ticket(const QDate& day, int hour, int roubles) {
        const qint64 id =
            store.enterVisit(day, QTime(hour, 0), QStringLiteral("89160000009"), SelfServicePost, 1);
        store.settleVisit(id, day, QTime(hour, 30), QStringLiteral("10"));
        store.addCharge({id, 0, std::nullopt, Money::whole(roubles)});
        if (roubles == 0)
            store.addFreeExitPayment(id, QDateTime(day, QTime(hour, 30)));
        return id;
    }
    // A barrier's opening and a car over a loop, put in as the gate's process writes them.
    void opening(const char* gate, const QDateTime& at, const char* cause, bool ok = true) {
        test::rawSql(db(), QStringLiteral("insert into tbarrier (gate, opened_at, cause, ok) values "
                                          "('%1', '%2', '%3', %4)")
                               .arg(QLatin1String(gate), at.toString(Qt::ISODate), QLatin1String(cause))
                               .arg(ok ? 1 : 0));
    }
    void passage(const char* gate, const QDateTime& at, const char* barrier = "null") {
        test::rawSql(db(), QStringLiteral("insert into tpassage (gate, passed_at, barrier_id) values "
                                          "('%1', '%2', %3)")
                               .arg(QLatin1String(gate), at.toString(Qt::ISODate), QLatin1String(barrier)));
    }
    // The tables as the version before the desk left them, and the store opened on them anew.
    void withoutTheDesk() {
        for (const char* sql : {"drop table tshift", "drop table tpayment", "drop table tcashmove",
                                "update tschema set fversion=2"})
            test::rawSql(db(), QString::fromLatin1(sql));
        store.open(db());
    }
    QString sql(const QString& query) { return test::RawConnection(db()).value(query); }
    NowStatus now(const std::function<PrinterState()>& printer = {}) {
        return readNowStatus(
            SiteSettings(appDir()), data(), kNow, [this]() -> Store& { return store; }, printer);
    }

    QTemporaryDir dir;
    Store store;
};

void makeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

}  // namespace

class PageFiguresTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void nowIsTheWorkTabsFiguresWithPhonesMasked();
    void printerLine_data();
    void printerLine();
    void aDatabaseThatCannotBeReadLeavesTheOtherLines();
    void theDatabaseAndItsCopyAsNamed_data();
    void theDatabaseAndItsCopyAsNamed();
    void aPeriodAtASiteAndAcrossTheChain();
    void theDeskNowIsTheDesksOwnList();
    void aPeriodsShiftsAndPaymentsByMeans();
    void withoutTheDeskTheOtherFiguresStand();
    void theBarriersStateFile_data();
    void theBarriersStateFile();
    void withoutAStateFileAGateWithRowsTodayIsNotKnown();
    void barrierCountsOfTodayAPeriodAndTheChain();
    void withoutTheBarriersTablesTheOtherFiguresStand();
};

void PageFiguresTest::nowIsTheWorkTabsFiguresWithPhonesMasked() {
    Wash wash;
    wash.visit(kToday, QTime(8, 0), QTime(8, 10), QStringLiteral("10"), QStringLiteral("89160000001"));
    wash.visit(kToday, QTime(8, 30), QTime(8, 50), QStringLiteral("5"), QStringLiteral("89160000002"),
               OperatorPost);
    wash.visit(kToday, QTime(9, 40), QTime(), QString(), QStringLiteral("89161234567"));
    wash.visit(kToday, QTime(9, 50), QTime(), QString(), QStringLiteral("89167654321"), OperatorPost);
    wash.visit(kToday.addDays(-1), QTime(9, 0), QTime(), QString(), QStringLiteral("89160000003"));

    const NowStatus now = wash.now();
    QVERIFY(now.databaseOk);
    QCOMPARE(now.at, kNow);
    QCOMPARE(now.database, wash.db() + QStringLiteral(": отвечает"));
    QCOMPARE(now.posts, 4);
    QCOMPARE(now.selfServiceFree, 3);
    QVERIFY(now.operatorPostBusy);
    QCOMPARE(now.takings, QStringLiteral("200"));  // 10×10 + 20×5
    // The work tab's own figures, read by the same code: the two never disagree.
    const NowFigures tab = NowService::read(wash.store, 4, kNow);
    QCOMPARE(now.takings, tab.cashTotal->toText());
    QCOMPARE(now.paid, tab.paid.text());
    // Today's cars inside only, in the order they came, never with a whole phone number.
    QCOMPARE(now.inside.size(), 2);
    QCOMPARE(now.inside[0].phone, QStringLiteral("8***…4567"));
    QCOMPARE(now.inside[0].entered, QTime(9, 40));
    QCOMPARE(now.inside[0].minutes, 20);
    QVERIFY(!now.inside[0].operatorPost);
    QCOMPARE(now.inside[1].phone, QStringLiteral("8***…4321"));
    QVERIFY(now.inside[1].operatorPost);

    // A price that is no number leaves the total unknown and the other figures standing.
    wash.visit(kToday, QTime(9, 0), QTime(9, 5), QStringLiteral("дорого"), QStringLiteral("89160000004"));
    const NowStatus bad = wash.now();
    QVERIFY(bad.databaseOk);
    QCOMPARE(bad.takings, QStringLiteral("не считается: цена не число"));
    QCOMPARE(bad.selfServiceFree, 3);
}

void PageFiguresTest::printerLine_data() {
    QTest::addColumn<QString>("printing");  // [print] onoff
    QTest::addColumn<bool>("printer");      // a printer's state can be asked at all
    QTest::addColumn<int>("condition");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("asked");
    const int ready = int(PrinterCondition::Ready);
    const int noPaper = int(PrinterCondition::NoPaper);
    QTest::newRow("printing off: not asked, no fault")
        << "0" << true << noPaper << "печать выключена" << true << false;
    QTest::newRow("ready") << "1" << true << ready << "Принтер готов" << true << true;
    QTest::newRow("no paper") << "1" << true << noPaper << "Нет бумаги" << false << true;
    QTest::newRow("nothing to ask") << "1" << false << ready
                                    << "Принтер не найден: талоны сохраняются в PDF в папке print" << false
                                    << false;
}

void PageFiguresTest::printerLine() {
    QFETCH(QString, printing);
    QFETCH(bool, printer);
    QFETCH(int, condition);
    QFETCH(QString, text);
    QFETCH(bool, ready);
    QFETCH(bool, asked);
    Wash wash;
    wash.settings().write_setting(QStringLiteral("print"), QStringLiteral("onoff"), printing);
    bool wasAsked = false;
    PrinterState state;
    state.condition = PrinterCondition(condition);
    const NowStatus now = wash.now(printer ? std::function<PrinterState()>([&] {
        wasAsked = true;
        return state;
    })
                                           : std::function<PrinterState()>());
    QCOMPARE(now.printer, text);
    QCOMPARE(now.printerOk, ready);
    QCOMPARE(wasAsked, asked);
}

void PageFiguresTest::aDatabaseThatCannotBeReadLeavesTheOtherLines() {
    Wash wash;
    Outbox outbox(QDir(wash.data()).filePath(Outbox::fileName()));
    outbox.put({QDir(wash.data()).filePath(QStringLiteral("2026_12_11.csv")), QStringLiteral("отчёт"), kNow,
                kNow, QStringLiteral("сервер почты не отвечает")});
    makeFile(QDir(wash.data()).filePath(QStringLiteral("backup/lavena-20261211-230000.db")));

    const NowStatus now = readNowStatus(SiteSettings(wash.appDir()), wash.data(), kNow,
                                        []() -> Store& { throw DbError("файл базы не найден"); }, {});
    QVERIFY(!now.databaseOk);
    QCOMPARE(now.database, wash.db() + QStringLiteral(": файл базы не найден"));
    QCOMPARE(now.lastCopy, QStringLiteral("11.12.2026 23:00"));
    QCOMPARE(now.outbox, QStringList{QStringLiteral("2026_12_11.csv: сервер почты не отвечает")});
    QCOMPARE(now.printer, QStringLiteral("печать выключена"));
}

void PageFiguresTest::theDatabaseAndItsCopyAsNamed_data() {
    QTest::addColumn<QString>("server");  // [db] server
    QTest::addColumn<QStringList>("copies");
    QTest::addColumn<QString>("database");  // after the data folder
    QTest::addColumn<QString>("lastCopy");
    QTest::newRow("no copy") << "" << QStringList() << "/lavena.db"
                             << "копий нет";
    QTest::newRow("the newest of two")
        << "" << QStringList{"lavena-20261210-230000.db", "lavena-20261211-230500.db"} << "/lavena.db"
        << "11.12.2026 23:05";
    QTest::newRow("a copy's name that is no moment") << "" << QStringList{"lavena-old.db"} << "/lavena.db"
                                                     << "lavena-old.db";
    QTest::newRow("on a server") << "db.example:5433" << QStringList{"lavena-20261211-230000.db"}
                                 << "сервер db.example:5433"
                                 << "база на сервере: копию делает сервер";
}

void PageFiguresTest::theDatabaseAndItsCopyAsNamed() {
    QFETCH(QString, server);
    QFETCH(QStringList, copies);
    QFETCH(QString, database);
    QFETCH(QString, lastCopy);
    Wash wash;
    if (!server.isEmpty())
        wash.settings().write_setting(QStringLiteral("db"), QStringLiteral("server"), server);
    for (const QString& copy : copies)
        makeFile(QDir(wash.data()).filePath(QStringLiteral("backup/") + copy));
    const SiteSettings settings(wash.appDir());
    QCOMPARE(databaseName(settings, wash.data()),
             database.startsWith(QLatin1Char('/')) ? wash.data() + database : database);
    QCOMPARE(lastCopyText(settings, wash.data()), lastCopy);
}

void PageFiguresTest::aPeriodAtASiteAndAcrossTheChain() {
    // Two washes of a chain with visits in and out of the period, and a third whose copy is away.
    Wash north, south;
    const QDate first(2026, 12, 1);
    north.visit(kToday.addDays(-2), QTime(8, 0), QTime(8, 10), QStringLiteral("10"),
                QStringLiteral("89160000001"));
    north.visit(kToday.addDays(-1), QTime(9, 0), QTime(9, 20), QStringLiteral("15"),
                QStringLiteral("89160000002"), OperatorPost);
    north.visit(first.addDays(-1), QTime(9, 0), QTime(9, 20), QStringLiteral("15"),
                QStringLiteral("89160000003"));
    south.visit(kToday, QTime(8, 0), QTime(8, 30), QStringLiteral("10"), QStringLiteral("89160000004"));

    const PeriodStatus site = readPeriodStatus(first, kToday, [&]() -> Store& { return north.store; });
    QCOMPARE(site.error, QString());
    QCOMPARE(site.first, first);
    QCOMPARE(site.last, kToday);
    QCOMPARE(site.charts.cars, 2);
    QCOMPARE(site.posts.selfService, 1);
    QCOMPARE(site.posts.operatorPost, 1);
    QVERIFY(site.sites.isEmpty());
    QVERIFY(site.perSite.empty());

    const PeriodStatus away =
        readPeriodStatus(first, kToday, []() -> Store& { throw DbError("сервер не отвечает"); });
    QCOMPARE(away.error, QStringLiteral("Визиты не прочитаны: сервер не отвечает"));

    const QStringList sites{QStringLiteral("north"), QStringLiteral("south"), QStringLiteral("east")};
    const auto copyOf = [&](const QString& name) -> Store& {
        if (name == QLatin1String("north"))
            return north.store;
        if (name == QLatin1String("south"))
            return south.store;
        throw DbError("сервер не отвечает");
    };
    // Every site, each with its own figures; the one that is away says so, the others count.
    const PeriodStatus chain = readChainPeriodStatus(first, kToday, sites, QString(), copyOf);
    QCOMPARE(chain.sites, sites);
    QCOMPARE(chain.site, QString());
    QCOMPARE(chain.error, QString());
    QCOMPARE(chain.perSite.size(), size_t(3));
    QCOMPARE(chain.perSite[0].site, QStringLiteral("north"));
    QCOMPARE(chain.perSite[0].charts.cars, 2);
    QCOMPARE(chain.perSite[1].charts.cars, 1);
    QCOMPARE(chain.perSite[2].site, QStringLiteral("east"));
    QCOMPARE(chain.perSite[2].error, QStringLiteral("Визиты не прочитаны: сервер не отвечает"));
    QCOMPARE(chain.charts.cars, 0);  // the chain's own line stays empty: each site is shown

    // One site: its figures are the page's, and only its copy is read.
    const PeriodStatus one = readChainPeriodStatus(first, kToday, sites, QStringLiteral("south"), copyOf);
    QCOMPARE(one.perSite.size(), size_t(1));
    QCOMPARE(one.charts.cars, 1);
    QCOMPARE(one.posts.selfService, 1);
    QCOMPARE(one.paid, one.perSite[0].paid);
    const PeriodStatus oneAway = readChainPeriodStatus(first, kToday, sites, QStringLiteral("east"), copyOf);
    QCOMPARE(oneAway.error, QStringLiteral("Визиты не прочитаны: сервер не отвечает"));
}

void PageFiguresTest::theDeskNowIsTheDesksOwnList() {
    Wash wash;
    const QDate yesterday = kToday.addDays(-1);
    wash.ticket(kToday.addDays(-2), 12, 70);
    wash.ticket(yesterday, 21, 90);
    const qint64 a = wash.ticket(kToday, 8, 150);
    const qint64 b = wash.ticket(kToday, 8, 200);
    const qint64 c = wash.ticket(kToday, 9, 120);
    wash.ticket(kToday, 9, 0);

    // No shift: today's three tickets above zero wait.
    NowStatus now = wash.now();
    QVERIFY(now.desk.kept);
    QCOMPARE(now.desk.error, QString());
    QVERIFY(!now.desk.shift);
    QCOMPARE(shiftText(now.desk, kToday), QStringLiteral("Смена не открыта"));
    QCOMPARE(now.desk.unpaid.count, 3);
    QCOMPARE(now.desk.unpaid.sum, Money::whole(470));

    // A shift open since last night also takes yesterday's ticket; a cancelled payment waits again
    // and takes nothing.
    wash.store.startShift(QStringLiteral("Иванова"), Money::whole(1000), QDateTime(yesterday, QTime(20, 0)));
    wash.store.payVisit(a, PayMethod::Cash, kNow.addSecs(-600));
    wash.store.payVisit(b, PayMethod::Card, kNow.addSecs(-500));
    const Payment wrong = wash.store.payVisit(c, PayMethod::Cash, kNow.addSecs(-400));
    wash.store.cancelPayment(wrong.id, QStringLiteral("не тот талон"), kNow.addSecs(-300));
    wash.store.moveCash(wash.store.openShift()->id, Money::whole(50), QStringLiteral("размен"), kNow);
    now = wash.now();
    QVERIFY(now.desk.shift);
    QCOMPARE(shiftText(now.desk, kToday), QStringLiteral("Иванова, с 11.12.2026 20:00"));
    QCOMPARE(now.desk.cashTaken, Money::whole(150));  // money put in is no takings
    QCOMPARE(now.desk.cardTaken, Money::whole(200));
    QCOMPARE(now.desk.unpaid.count, 2);
    QCOMPARE(now.desk.unpaid.sum, Money::whole(210));
    QCOMPARE(unpaidText(now.desk.unpaid), QStringLiteral("2 на 210"));
    // The desk's own list, read by the console's code, is the same set.
    FixedClock clock(kNow);
    const SiteSettings settings(wash.appDir());
    const DeskState desk = CashDesk(wash.store, clock, settings, nullptr).read();
    Money listed;
    for (const UnpaidExit& ticket : desk.unpaid)
        listed += ticket.amount;
    QCOMPARE(desk.unpaid.size(), now.desk.unpaid.count);
    QCOMPARE(listed, now.desk.unpaid.sum);
    // The work tab's line is what it was: the minutes at their prices, whatever was paid.
    QCOMPARE(now.takings, QStringLiteral("1200"));  // today's four tickets of 30 minutes at 10
}

void PageFiguresTest::aPeriodsShiftsAndPaymentsByMeans() {
    Wash wash;
    const QDate first(2026, 12, 1);
    const QDate before = first.addDays(-2);
    const auto at = [](const QDate& day, int hour) { return QDateTime(day, QTime(hour, 0)); };
    // A shift before the period, with a payment of its own.
    Shift earlier = wash.store.startShift(QStringLiteral("Вера"), Money(), at(before, 8));
    wash.store.payVisit(wash.ticket(before, 9, 500), PayMethod::Cash, at(before, 10));
    wash.store.closeShift(earlier.id, Money::whole(500), at(before, 20));
    // The period's first shift: two cash payments and a card one, one of the cash ones given back;
    // counted ten short of what the drawer should hold.
    const Shift anna = wash.store.startShift(QStringLiteral("Анна"), Money::whole(1000), at(first, 8));
    wash.store.payVisit(wash.ticket(first, 9, 300), PayMethod::Cash, at(first, 10));
    const Payment back = wash.store.payVisit(wash.ticket(first, 10, 100), PayMethod::Cash, at(first, 11));
    wash.store.payVisit(wash.ticket(first, 11, 250), PayMethod::Card, at(first, 12));
    wash.store.cancelPayment(back.id, QStringLiteral("ошибка"), at(first, 13));
    wash.store.closeShift(anna.id, Money::whole(1290), at(first, 20));
    // The second is still open: a card payment and a ticket of zero.
    wash.store.startShift(QStringLiteral("Борис"), Money::whole(200), at(first.addDays(1), 8));
    wash.store.payVisit(wash.ticket(first.addDays(1), 9, 80), PayMethod::Card, at(first.addDays(1), 10));
    wash.ticket(first.addDays(1), 11, 0);

    const PeriodStatus period = readPeriodStatus(first, kToday, [&]() -> Store& { return wash.store; });
    QCOMPARE(period.error, QString());
    const DeskPeriod& desk = period.desk;
    QVERIFY(desk.kept);
    QCOMPARE(desk.error, QString());
    const auto count = [&](const char* where) {
        return wash.sql(QStringLiteral("select count(*) from tpayment where paid_at >= '2026-12-01' and ") +
                        QLatin1String(where));
    };
    QCOMPARE(QString::number(desk.cash.count), count("method = 'cash' and cancels is null"));
    QCOMPARE(QString::number(desk.card.count), count("method = 'card' and cancels is null"));
    QCOMPARE(QString::number(desk.none.count), count("method = 'none'"));
    QCOMPARE(QString::number(desk.cancelled.count), count("cancels is not null"));
    QCOMPARE(desk.cash.sum, Money::whole(400));
    QCOMPARE(desk.card.sum, Money::whole(330));
    QCOMPARE(desk.none.sum, Money());
    QCOMPARE(desk.cancelled.sum, Money::whole(100));
    QCOMPARE(desk.cashTaken, Money::whole(300));
    QCOMPARE(desk.cardTaken, Money::whole(330));

    QCOMPARE(desk.shifts.size(), 2);
    const Shift& closed = desk.shifts[0];
    QCOMPARE(closed.cashier, QStringLiteral("Анна"));
    QCOMPARE(closed.openedAt, at(first, 8));
    QCOMPARE(closed.closedAt, at(first, 20));
    QCOMPARE(closed.cashExpected, std::optional(Money::whole(1300)));  // 1000 + 300 + 100 - 100
    QCOMPARE(closed.cashCounted, std::optional(Money::whole(1290)));
    QCOMPARE(desk.shifts[1].cashier, QStringLiteral("Борис"));
    QVERIFY(desk.shifts[1].isOpen());

    // Six weeks, read a month at a time: the earlier shift's payment in the first part, the last
    // shift's in the second.
    const DeskPeriod longer =
        readPeriodStatus(QDate(2026, 11, 1), kToday, [&]() -> Store& { return wash.store; }).desk;
    QCOMPARE(longer.shifts.size(), 3);
    QCOMPARE(longer.cash.count, 3);
    QCOMPARE(longer.cash.sum, Money::whole(900));
    QCOMPARE(longer.card.count, 2);
    QCOMPARE(longer.none.count, 1);
    QCOMPARE(longer.cancelled.count, 1);
    QCOMPARE(longer.cashTaken, Money::whole(800));
    QCOMPARE(longer.cardTaken, Money::whole(330));
}

void PageFiguresTest::withoutTheDeskTheOtherFiguresStand() {
    Wash wash;
    wash.ticket(kToday, 8, 150);
    wash.withoutTheDesk();
    const NowStatus now = wash.now();
    QVERIFY(now.databaseOk);
    QVERIFY(!now.desk.kept);
    QCOMPARE(now.takings, QStringLiteral("300"));
    const PeriodStatus period = readPeriodStatus(kToday, kToday, [&]() -> Store& { return wash.store; });
    QCOMPARE(period.error, QString());
    QCOMPARE(period.charts.cars, 1);
    QVERIFY(!period.desk.kept);

    // At a head office: a copy that does not receive its site's desk shows none even with the desk's
    // tables, and one that cannot be asked says so beside its visits.
    Wash copy;
    copy.ticket(kToday, 8, 150);
    const QStringList sites{QStringLiteral("north"), QStringLiteral("south"), QStringLiteral("east")};
    const PeriodStatus chain = readChainPeriodStatus(
        kToday, kToday, sites, QString(), [&](const QString&) -> Store& { return copy.store; },
        [](const QString& site) {
            if (site == QLatin1String("east"))
                throw std::runtime_error("сервер не отвечает");
            return site == QLatin1String("north");
        });
    QCOMPARE(chain.perSite.size(), size_t(3));
    QVERIFY(chain.perSite[0].desk.kept);
    QCOMPARE(chain.perSite[0].desk.error, QString());
    QCOMPARE(chain.perSite[0].desk.shifts.size(), 0);
    QVERIFY(!chain.perSite[1].desk.kept);
    QCOMPARE(chain.perSite[2].desk.error, QStringLiteral("Касса не прочитана: сервер не отвечает"));
    for (const PeriodStatus& site : chain.perSite)
        QCOMPARE(site.charts.cars, 1);

    ChainSite receives, passesOver;
    receives.name = QStringLiteral("north");
    receives.cashDesk = true;
    passesOver.name = QStringLiteral("south");
    const ChainToday today =
        readChainToday({receives, passesOver}, kNow, [&](const ChainSite&) -> Store& { return copy.store; });
    QVERIFY(today.sites[0].desk.kept);
    QCOMPARE(today.sites[0].desk.unpaid.sum, Money::whole(150));
    QVERIFY(!today.sites[1].desk.kept);
    QCOMPARE(today.carsToday, 2);
}

void PageFiguresTest::theBarriersStateFile_data() {
    // Each state written as "gate answering seconds-before-now trouble"; each gate shown as
    // "gate: text". A file written by the gate's process, or bytes of another's.
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("answering") << QStringList{"in 1 10"} << QByteArray() << QStringList{"въезд: отвечает"};
    QTest::newRow("not answering, and why")
        << QStringList{"out 0 30 нет ответа; «плата» \"2\""} << QByteArray()
        << QStringList{"выезд: не отвечает: нет ответа; «плата» \"2\""};
    QTest::newRow("not answering, nothing said")
        << QStringList{"out 0 30"} << QByteArray() << QStringList{"выезд: не отвечает"};
    QTest::newRow("a minute old still tells")
        << QStringList{"in 0 60 нет связи"} << QByteArray() << QStringList{"въезд: не отвечает: нет связи"};
    QTest::newRow("older than a minute tells nothing")
        << QStringList{"in 1 61"} << QByteArray() << QStringList{"въезд: нет сведений"};
    QTest::newRow("ahead of the clock set back")
        << QStringList{"in 1 -120"} << QByteArray() << QStringList{"въезд: нет сведений"};
    QTest::newRow("two gates, one gone quiet")
        << QStringList{"in 1 5", "out 0 3600 нет связи"} << QByteArray()
        << QStringList{"въезд: отвечает", "выезд: нет сведений"};
    QTest::newRow("no barrier at either gate") << QStringList() << QByteArray() << QStringList();
    QTest::newRow("a file that is no state")
        << QStringList() << QByteArray("{\"barriers\": [{\"gate\"") << QStringList();
    QTest::newRow("a gate not known is passed over")
        << QStringList()
        << QByteArray(
               "{\"barriers\": [{\"gate\": \"side\", \"answering\": true, \"at\": "
               "\"2026-12-12T09:59:59\"}, {\"gate\": \"out\", \"answering\": "
               "true, \"at\": \"2026-12-12T09:59:59\"}]}")
        << QStringList{"выезд: отвечает"};
}

void PageFiguresTest::theBarriersStateFile() {
    QFETCH(QStringList, written);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, shown);
    Wash wash;
    QVector<BarrierBoardState> states;
    for (const QString& text : written) {
        const QStringList part = text.split(QLatin1Char(' '));
        states.append({part[0] == QLatin1String("in") ? BarrierGate::In : BarrierGate::Out,
                       part[1] == QLatin1String("1"), part.mid(3).join(QLatin1Char(' ')),
                       kNow.addSecs(-part[2].toInt())});
    }
    if (bytes.isEmpty()) {
        writeBarrierState(wash.appDir(), states);
        // What was written is read back as it was.
        const QVector<BarrierBoardState> read = readBarrierState(wash.appDir());
        QCOMPARE(read.size(), states.size());
        for (qsizetype i = 0; i < read.size(); ++i) {
            QCOMPARE(read[i].gate, states[i].gate);
            QCOMPARE(read[i].answering, states[i].answering);
            QCOMPARE(read[i].trouble, states[i].trouble);
            QCOMPARE(read[i].at, states[i].at);
        }
    } else {
        QFile file(QDir(wash.appDir()).filePath(QStringLiteral("barrier-state.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Nothing is left beside it: the temporary file was renamed into place.
    QCOMPARE(QDir(wash.appDir()).entryList({QStringLiteral("barrier-state*")}, QDir::Files),
             QStringList{QStringLiteral("barrier-state.json")});

    const NowStatus now = wash.now();
    QStringList gates;
    for (const BarrierGateNow& gate : now.barriers.gates)
        gates << barrierGateText(gate.gate) + QStringLiteral(": ") + barrierStateText(gate);
    QCOMPARE(gates, shown);
    QCOMPARE(now.barriers.shown(), !shown.isEmpty());  // no rows today
}

void PageFiguresTest::withoutAStateFileAGateWithRowsTodayIsNotKnown() {
    Wash wash;
    wash.passage("out", kNow.addDays(-1));  // yesterday's says nothing of today
    NowStatus now = wash.now();
    QVERIFY(now.barriers.gates.isEmpty());
    QVERIFY(!now.barriers.shown());
    wash.opening("out", kNow.addSecs(-600), "payment");
    now = wash.now();
    QCOMPARE(now.barriers.gates.size(), 1);
    QCOMPARE(now.barriers.gates[0].gate, BarrierGate::Out);
    QCOMPARE(barrierStateText(now.barriers.gates[0]), QStringLiteral("нет сведений"));
    QVERIFY(now.barriers.shown());
}

void PageFiguresTest::barrierCountsOfTodayAPeriodAndTheChain() {
    Wash north;
    const auto today = [](int h, int m, int s = 0) { return QDateTime(kToday, QTime(h, m, s)); };
    // Today: tickets at the entry (one failed and repeated), a payment and a free exit, staff and an
    // emergency; three cars over the loops on their openings and three without a ticket.
    north.opening("in", today(8, 0), "ticket");
    north.opening("in", today(8, 1), "ticket", false);
    north.opening("in", today(8, 1, 10), "ticket");
    north.opening("out", today(8, 30), "payment");
    north.opening("out", today(8, 40), "free");
    north.opening("in", today(9, 0), "staff");
    north.opening("out", today(9, 10), "emergency");
    north.passage("in", today(8, 0, 5), "1");
    north.passage("in", today(8, 1, 20), "3");
    north.passage("out", today(8, 30, 10), "4");
    north.passage("in", today(8, 50));
    north.passage("out", today(9, 15));
    north.passage("out", today(9, 16));
    // Yesterday, and a day more than a month before today.
    north.opening("in", QDateTime(kToday.addDays(-1), QTime(18, 0)), "ticket");
    north.passage("in", QDateTime(kToday.addDays(-1), QTime(18, 5)));
    north.opening("out", QDateTime(QDate(2026, 11, 5), QTime(12, 0)), "staff");
    north.passage("out", QDateTime(QDate(2026, 11, 5), QTime(12, 1)));

    const NowStatus now = north.now();
    const BarrierDay& day = now.barriers.today;
    QVERIFY(day.kept);
    QCOMPARE(day.error, QString());
    const QMap<OpeningCause, int> causes{{OpeningCause::Ticket, 2},
                                         {OpeningCause::Payment, 1},
                                         {OpeningCause::Free, 1},
                                         {OpeningCause::Staff, 1},
                                         {OpeningCause::Emergency, 1}};
    QCOMPARE(day.counts.openings, causes);
    QCOMPARE(day.counts.failedOpenings, 1);
    QCOMPARE(day.counts.passages, 6);
    QCOMPARE(day.counts.withoutTicket, 3);
    QCOMPARE(day.gates, (QVector<BarrierGate>{BarrierGate::In, BarrierGate::Out}));

    // Six weeks: read in two parts, each day with rows counted on its own.
    const PeriodStatus period =
        readPeriodStatus(QDate(2026, 11, 1), kToday, [&]() -> Store& { return north.store; });
    const BarrierPeriod& b = period.barriers;
    QVERIFY(b.kept);
    QCOMPARE(b.error, QString());
    QCOMPARE(b.days.keys(), (QList<QDate>{QDate(2026, 11, 5), kToday.addDays(-1), kToday}));
    QCOMPARE(b.days[QDate(2026, 11, 5)].openings, (QMap<OpeningCause, int>{{OpeningCause::Staff, 1}}));
    QCOMPARE(b.days[QDate(2026, 11, 5)].withoutTicket, 1);
    QCOMPARE(b.days[kToday.addDays(-1)].openings, (QMap<OpeningCause, int>{{OpeningCause::Ticket, 1}}));
    QCOMPARE(b.days[kToday].openings, causes);
    QCOMPARE(b.total.openings, (QMap<OpeningCause, int>{{OpeningCause::Ticket, 3},
                                                        {OpeningCause::Payment, 1},
                                                        {OpeningCause::Free, 1},
                                                        {OpeningCause::Staff, 2},
                                                        {OpeningCause::Emergency, 1}}));
    QCOMPARE(b.total.failedOpenings, 1);
    QCOMPARE(b.total.passages, 8);
    QCOMPARE(b.total.withoutTicket, 5);
    const auto rows = [&](const char* table) {
        return north.sql(QStringLiteral("select count(*) from ") + QLatin1String(table)).toInt();
    };
    QCOMPARE(b.total.passages, rows("tpassage"));
    QCOMPARE(b.total.total() + b.total.failedOpenings, rows("tbarrier"));

    // A head office: each site's today from its copy, and the chain's sum.
    Wash south;
    south.passage("in", today(9, 30));
    Wash east;
    ChainSite n, s, e;
    n.name = QStringLiteral("north");
    s.name = QStringLiteral("south");
    e.name = QStringLiteral("east");
    n.barriers = s.barriers = e.barriers = true;  // each copy receives its site's barriers
    const ChainToday chain = readChainToday({n, s, e}, kNow, [&](const ChainSite& site) -> Store& {
        return site.name == QLatin1String("north")   ? north.store
               : site.name == QLatin1String("south") ? south.store
                                                     : east.store;
    });
    QCOMPARE(chain.sites[0].barriers.counts.total(), 6);
    QCOMPARE(chain.sites[0].barriers.counts.withoutTicket, 3);
    QCOMPARE(chain.sites[1].barriers.counts.total(), 0);
    QCOMPARE(chain.sites[1].barriers.counts.withoutTicket, 1);
    QVERIFY(chain.sites[2].barriers.counts.isEmpty());
    QCOMPARE(chain.barriers.total(), 6);
    QCOMPARE(chain.barriers.withoutTicket, 4);
    QCOMPARE(chain.barriers.passages, 7);
}

void PageFiguresTest::withoutTheBarriersTablesTheOtherFiguresStand() {
    // Tables of the version before the barriers: no rows to count and no failure, and a barrier the
    // gate's process knows of is shown all the same.
    Wash wash;
    wash.ticket(kToday, 8, 150);
    for (const char* sql : {"drop table tbarrier", "drop table tpassage", "update tschema set fversion=3"})
        test::rawSql(wash.db(), QString::fromLatin1(sql));
    wash.store.open(wash.db());
    writeBarrierState(wash.appDir(), {{BarrierGate::In, true, {}, kNow}});
    const NowStatus now = wash.now();
    QVERIFY(now.databaseOk);
    QVERIFY(!now.barriers.today.kept);
    QCOMPARE(now.barriers.today.error, QString());
    QCOMPARE(now.barriers.gates.size(), 1);
    QCOMPARE(now.takings, QStringLiteral("300"));
    const PeriodStatus period = readPeriodStatus(kToday, kToday, [&]() -> Store& { return wash.store; });
    QCOMPARE(period.error, QString());
    QVERIFY(!period.barriers.kept);
    QCOMPARE(period.charts.cars, 1);

    // A database that cannot be read: the counts say so, and the state of the boards stands.
    const NowStatus away = readNowStatus(SiteSettings(wash.appDir()), wash.data(), kNow,
                                         []() -> Store& { throw DbError("сервер не отвечает"); }, {});
    QVERIFY(!away.databaseOk);
    QCOMPARE(away.barriers.gates.size(), 1);
    QCOMPARE(barrierStateText(away.barriers.gates[0]), QStringLiteral("отвечает"));
}

QTEST_GUILESS_MAIN(PageFiguresTest)
#include "test_pagefigures.moc"
