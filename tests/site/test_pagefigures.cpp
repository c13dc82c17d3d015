// The owner's page's figures without an HTTP server: what it shows of the wash now and beside the
// database (the printer, the copies, the mail that waits), and of a period at a site and across a
// chain, each site's copy here a database file of its own.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

#include "io/inifile.h"
#include "io/outbox.h"
#include "site/now.h"
#include "site/pagefigures.h"
#include "site/sitesettings.h"
#include "store/store.h"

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

    const PeriodStatus site = readPeriodStatus(first, kToday, [&]() -> const Store& { return north.store; });
    QCOMPARE(site.error, QString());
    QCOMPARE(site.first, first);
    QCOMPARE(site.last, kToday);
    QCOMPARE(site.charts.cars, 2);
    QCOMPARE(site.posts.selfService, 1);
    QCOMPARE(site.posts.operatorPost, 1);
    QVERIFY(site.sites.isEmpty());
    QVERIFY(site.perSite.empty());

    const PeriodStatus away =
        readPeriodStatus(first, kToday, []() -> const Store& { throw DbError("сервер не отвечает"); });
    QCOMPARE(away.error, QStringLiteral("Визиты не прочитаны: сервер не отвечает"));

    const QStringList sites{QStringLiteral("north"), QStringLiteral("south"), QStringLiteral("east")};
    const auto copyOf = [&](const QString& name) -> const Store& {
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

QTEST_GUILESS_MAIN(PageFiguresTest)
#include "test_pagefigures.moc"
