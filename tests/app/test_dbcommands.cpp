// Preparing the database server of two gate PCs: a new database, and a car wash's history moved
// from its database file. Runs beside the tests' own server (tests/store/pg_server.sh).

#include <QBuffer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/dbcommands.h"
#include "gui/terminal/gateterminal.h"
#include "io/csvreport.h"
#include "site/sitesettings.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/testdb.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;

namespace {

void nameServer(const Installation& inst, const DbServer& s) {
    const SettingsFile settings = inst.settings();
    settings.write_setting(QStringLiteral("db"), QStringLiteral("server"), s.address());
    settings.write_setting(QStringLiteral("db"), QStringLiteral("name"), s.name);
    settings.write_setting(QStringLiteral("db"), QStringLiteral("user"), s.user);
    settings.write_setting(QStringLiteral("db"), QStringLiteral("password"), s.password);
}

QByteArray periodReport(Store& store) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    writeVisitReport(out, store, QDate(2000, 1, 1), QDate(2100, 1, 1), QLocale(QLocale::Russian));
    return out.data();
}

QStringList everything(Store& store) {
    QStringList rows;
    for (const Tariff& t : store.tariffs())
        rows << QStringLiteral("tariff %1 '%2' '%3'").arg(t.id).arg(t.description, t.price);
    for (const SettingsSnapshot& s : store.snapshots()) {
        rows << QStringLiteral("snapshot %1|%2|%3|%4|%5")
                    .arg(s.entryPicture.value_or(QStringLiteral("null")),
                         s.exitPicture.value_or(QStringLiteral("null")))
                    .arg(s.messageSeconds ? QString::number(*s.messageSeconds) : QStringLiteral("null"))
                    .arg(s.posts ? QString::number(*s.posts) : QStringLiteral("null"))
                    .arg(s.selfServiceTariffId ? QString::number(*s.selfServiceTariffId)
                                               : QStringLiteral("null"));
    }
    for (const QDate day : {QDate(2026, 3, 1), QDate(2026, 3, 2)}) {
        for (const Visit& v : store.openVisits(day))
            rows << QStringLiteral("open %1 %2 %3").arg(v.id).arg(v.phone, v.timeIn.toString());
    }
    for (const Visit& v : store.visitsLeftBetween(QDate(2000, 1, 1), QDate(2100, 1, 1))) {
        rows << QStringLiteral("left %1 %2 %3 %4 %5 %6")
                    .arg(v.id)
                    .arg(v.phone, v.dateOut.toString(Qt::ISODate), v.timeOut.toString(),
                         v.price.value_or(QStringLiteral("null")))
                    .arg(v.tariffId);
    }
    return rows;
}

}  // namespace

class DbCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void initDbMakesANewDatabaseOnce();
    void copyDbKeepsEveryRowAndKey();
    void copyDbRefusesANewerFile();
    void commandsNeedAServerInTheSettings();
    void aGateStartedBeforeItsServerOpensAndRecovers();
};

void DbCommandsTest::init() {
    if (!test::testServer())
        QSKIP("needs the tests' database server");
    test::emptyServerDatabase(*test::testServer());
}

void DbCommandsTest::initDbMakesANewDatabaseOnce() {
    Installation inst;
    nameServer(inst, *test::testServer());
    const QStringList done = initServerDatabase(SiteSettings(inst.dir()), inst.dir());
    // The tables are published for a head office, and a server not set up for a chain is told how.
    QVERIFY2(done.filter(QStringLiteral("создана публикация lavena_site")).size() == 1,
             qPrintable(done.join('\n')));
    QVERIFY2(done.filter(QStringLiteral("wal_level = replica, нужен logical")).size() == 1,
             qPrintable(done.join('\n')));

    Store s;
    s.open(*test::testServer());
    const QVector<Tariff> tariffs = s.tariffs();
    QCOMPARE(tariffs.size(), 2);
    QCOMPARE(tariffs.at(0).description, QStringLiteral("Самообслуживание"));
    QCOMPARE(tariffs.at(1).price, QStringLiteral("15"));
    QCOMPARE(s.latestPostsCount(), std::optional<qint64>(4));

    // A second run must not touch a database that is in use.
    s.enterVisit(QDate(2026, 3, 1), QTime(9, 0), QStringLiteral("89000000001"), SelfServicePost,
                 tariffs.at(0).id);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, initServerDatabase(SiteSettings(inst.dir()), inst.dir()));
    QCOMPARE(s.rowCount(QStringLiteral("tqueue")), qint64(1));
    QCOMPARE(s.tariffs().size(), 2);

    // A site that ran before the chain existed gets the publication alone, its tables untouched.
    test::rawServerConnection(*test::testServer())->exec(QStringLiteral("drop publication lavena_site"));
    const QStringList joined = initServerDatabase(SiteSettings(inst.dir()), inst.dir());
    QVERIFY2(joined.value(0).contains(QStringLiteral("таблицы уже есть, они не изменены")),
             qPrintable(joined.join('\n')));
    QVERIFY2(joined.value(1).contains(QStringLiteral("создана публикация lavena_site")),
             qPrintable(joined.join('\n')));
    QCOMPARE(s.rowCount(QStringLiteral("tqueue")), qint64(1));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, initServerDatabase(SiteSettings(inst.dir()), inst.dir()));
}

void DbCommandsTest::copyDbKeepsEveryRowAndKey() {
    Installation inst;  // its database file: the tables, two tariffs and one snapshot
    {
        // Odd rows a car wash's file may hold: quotes, Cyrillic, an empty price, nulls in settings
        // rows, open visits, and keys with gaps.
        Store file;
        file.open(inst.dbPath());
        const qint64 odd = file.addTariff(QStringLiteral("Мойка \"Люкс\" O'Brien; тест"), QString());
        file.addEntryPicture(QStringLiteral("C:\\Мойка\\въезд 'новый'.bmp"));
        test::rawSql(inst.dbPath(),
                     QStringLiteral("insert into tqueue (_id, fdate_in, ftime_in, fphonenumber, "
                                    "fposttype, ftarif) values (40, '2026-03-01', '08:00:00', "
                                    "'89001112233', 1, 2)"));
        const struct {
            const char* phone;
            int post;
            qint64 tariff;
            const char* out;
            const char* price;
        } visits[] = {
            {"89000000001", 0, 1, "09:10:00", "10"},     {"8900'000002", 1, odd, "09:20:30", ""},
            {"8900\"000003", 0, 1, "10:00:00", "12,5"},  {"Иванов", 1, 2, nullptr, nullptr},
            {"89000000005", 0, 1, "23:59:59", "0,0001"},
        };
        for (const auto& v : visits) {
            const qint64 id = file.enterVisit(QDate(2026, 3, 1), QTime(9, 0), QString::fromUtf8(v.phone),
                                              PostType(v.post), v.tariff);
            if (v.out)
                file.settleVisit(id, QDate(2026, 3, 2), QTime::fromString(QString::fromLatin1(v.out)),
                                 QString::fromUtf8(v.price));
        }
        file.addCharge({41, 15, Bonus{BonusKind::Minutes, 10}, Money::fromUnits(12345)});
    }
    Store file;
    file.open(inst.dbPath());

    nameServer(inst, *test::testServer());
    const QStringList done = copyFileToServer(inst.dbPath(), SiteSettings(inst.dir()));
    QVERIFY2(done.join(u'\n').contains(QStringLiteral("tqueue: скопировано строк: 6")),
             qPrintable(done.join(u'\n')));

    Store server;
    server.open(*test::testServer());
    QCOMPARE(everything(server), everything(file));
    const QByteArray report = periodReport(file);
    // The operator section stops at the empty price; a phone with a quote is one quoted cell.
    QVERIFY(report.contains(";\"8900\"\"000003\";"));
    QCOMPARE(periodReport(server), report);

    // New rows continue after the copied keys.
    const qint64 next =
        server.enterVisit(QDate(2026, 3, 3), QTime(9, 0), QStringLiteral("89000000009"), SelfServicePost, 1);
    QCOMPARE(next, qint64(46));
    QVERIFY(server.addTariff(QStringLiteral("Новый"), QStringLiteral("3")) > file.tariffs().last().id);

    // Tables that hold rows are never copied into.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, copyFileToServer(inst.dbPath(), SiteSettings(inst.dir())));
    QCOMPARE(server.rowCount(QStringLiteral("tqueue")), qint64(7));

    // Empty tables made beforehand (by hand or by --init-db gone wrong) are filled.
    test::rawServerConnection(*test::testServer())
        ->exec(QStringLiteral("truncate tqueue, ttarifs, tsystem, tcharge"));
    copyFileToServer(inst.dbPath(), SiteSettings(inst.dir()));
    QCOMPARE(periodReport(server), report);

    // Empty tables of the version before charges were kept get them on the way.
    test::rawServerConnection(*test::testServer())
        ->exec(QStringLiteral(
            "drop table tcharge; drop table tschema; drop table tshift; drop table tpayment; "
            "drop table tcashmove; drop table tbarrier; drop table tpassage; drop index tqueue_phone_in; "
            "drop index tqueue_phone_out; truncate tqueue, ttarifs, tsystem"));
    server.open(*test::testServer());
    QCOMPARE(server.schemaVersion(), 1);
    copyFileToServer(inst.dbPath(), SiteSettings(inst.dir()));
    QCOMPARE(server.schemaVersion(), Store::kSchemaVersion);
    QCOMPARE(server.charge(41)->amount, Money::fromUnits(12345));
    QCOMPARE(periodReport(server), report);
}

void DbCommandsTest::copyDbRefusesANewerFile() {
    Installation inst;
    test::rawSql(inst.dbPath(),
                 QStringLiteral("insert into tschema (fversion) values (%1)").arg(Store::kSchemaVersion + 1));
    nameServer(inst, *test::testServer());
    try {
        copyFileToServer(inst.dbPath(), SiteSettings(inst.dir()));
        QFAIL("a file of a newer version was copied");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("более новой версией программы")),
                 e.what());
    }
    Store server;
    server.open(*test::testServer());
    QVERIFY(server.existingTables().isEmpty());
}

void DbCommandsTest::commandsNeedAServerInTheSettings() {
    Installation inst;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, initServerDatabase(SiteSettings(inst.dir()), inst.dir()));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, copyFileToServer(inst.dbPath(), SiteSettings(inst.dir())));
    nameServer(inst, *test::testServer());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, copyFileToServer(inst.file(QStringLiteral("missing.db")),
                                                                  SiteSettings(inst.dir())));
    Store s;
    s.open(*test::testServer());
    QVERIFY(s.existingTables().isEmpty());
}

void DbCommandsTest::aGateStartedBeforeItsServerOpensAndRecovers() {
    // After a power cut the gate PC boots before the server PC.
    Installation inst;
    nameServer(inst, *test::testServer());
    QVERIFY(!initServerDatabase(SiteSettings(inst.dir()), inst.dir()).isEmpty());
    {
        // The installation's own pictures, as a gate PC has them.
        Store server;
        server.open(*test::testServer());
        server.addEntryPicture(inst.file(QStringLiteral("entry.bmp")));
        server.addExitPicture(inst.file(QStringLiteral("exit.bmp")));
    }
    QCOMPARE(test::controlTestServer(QStringLiteral("stop")), 0);
    // The server runs again for the tests after this one, also when this one fails half way.
    test::ServerPutBack restart{QStringLiteral("start")};

    auto program = inst.start({QStringLiteral("in")});
    OperatorConsole* console = program->console();
    GateTerminal* terminal = program->terminal();
    terminal->workArea = [] { return QRect(0, 0, 1024, 768); };
    // The box says why, once; the terminal opens on time all the same; the work tab says so.
    QCOMPARE(inst.dialogs.errors.size(), 1);
    QVERIFY2(inst.dialogs.errors.first().startsWith(QStringLiteral("Нет связи с сервером базы данных")),
             qPrintable(inst.dialogs.errors.first()));
    QVERIFY(child<QTimer>(console, "Timer1")->isActive());
    QVERIFY(child<QTimer>(console, "Timer_server")->isActive());
    QVERIFY(
        child<QLabel>(console, "Label_netdrive")->text().startsWith(QStringLiteral("Нет связи с сервером")));
    test::fire(child<QTimer>(console, "Timer1"));
    QVERIFY(terminal->isVisible());
    QCOMPARE(inst.dialogs.errors.size(), 1);
    // A customer is sent to the administrator, without a box.
    child<QPushButton>(terminal, "SCButton5")->click();
    QCOMPARE(child<QLabel>(terminal, "Label1")->text(),
             QStringLiteral("Нет связи с базой данных. Обратитесь к администратору."));
    test::fire(child<QTimer>(console, "Timer_server"));  // still away
    QVERIFY(child<QTimer>(console, "Timer_server")->isActive());

    // The server comes up, and the next customer meets it before the timer does: the start-up's
    // database part runs first, so the request finds the posts and the tariffs.
    QCOMPARE(test::controlTestServer(QStringLiteral("start")), 0);
    restart.needed = false;
    child<QPushButton>(terminal, "SCButton5")->click();
    QCOMPARE(program->state.terminalState, 2);
    QVERIFY(!child<QTimer>(console, "Timer_server")->isActive());
    QVERIFY(child<QLabel>(console, "Label_netdrive")->isHidden());
    QVERIFY(!program->site().settings().picture(false).isEmpty());
    QVERIFY(program->site().settings().selfServiceTariffId() > 0);
    QVERIFY2(inst.dialogs.errors.size() == 1, qPrintable(inst.dialogs.errors.join(u'|')));

    // That customer is served at the self-service tariff.
    for (QPushButton* key : test::keypadOf(terminal)) {
        if (key->text() == QLatin1String("9"))
            for (int i = 0; i < 10; ++i)
                key->click();
    }
    child<QPushButton>(terminal, "SCButton12")->click();
    Store server;
    server.open(*test::testServer());
    QCOMPARE(server.openVisits(inst.clock.today()).size(), 1);
    QCOMPARE(server.openVisits(inst.clock.today()).first().phone, QStringLiteral("89999999999"));
    QCOMPARE(server.openVisits(inst.clock.today()).first().tariffId,
             qint64(program->site().settings().selfServiceTariffId()));

    // The server goes away while the gate runs: the next action says so, the work tab shows it
    // until the server answers again, and the timer finds it back by itself.
    QCOMPARE(test::controlTestServer(QStringLiteral("stop")), 0);
    restart.needed = true;
    QPushButton* refresh = child<QPushButton>(program->console(), "SCButton5");
    refresh->click();
    QCOMPARE(inst.dialogs.errors.size(), 2);
    QVERIFY(
        child<QLabel>(console, "Label_netdrive")->text().startsWith(QStringLiteral("Нет связи с сервером")));
    QVERIFY(!child<QLabel>(console, "Label_netdrive")->isHidden());
    QVERIFY(child<QTimer>(console, "Timer_server")->isActive());
    QCOMPARE(test::controlTestServer(QStringLiteral("start")), 0);
    restart.needed = false;
    test::fire(child<QTimer>(console, "Timer_server"));  // asks in the background, then connects
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>(console, "Label_netdrive")->isHidden(), 15000);
    QVERIFY(!child<QTimer>(console, "Timer_server")->isActive());
    QCOMPARE(inst.dialogs.errors.size(), 2);
}

QTEST_MAIN(DbCommandsTest)
#include "test_dbcommands.moc"
