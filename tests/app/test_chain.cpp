// A chain of two washes and a head office, on three servers of the tests' own
// (tests/store/pg_server.sh, nested): sites made with --init-db, joined with --chain-add, tickets
// issued by the gate's own use cases and paid at the desk, and the head office's copies compared
// with the sites row by row while sites, the head office and the network between them go away and
// come back; and a site whose copy was made before the desk, which gets it with --chain-resync.

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <optional>

#include "domain/clock.h"
#include "gate/gate.h"
#include "io/csvreport.h"
#include "mock/gatedoubles.h"
#include "print/tickets.h"
#include "site/chainwatch.h"
#include "site/now.h"
#include "site/pagefigures.h"
#include "site/sitesettings.h"
#include "store/chain.h"
#include "store/store.h"
#include "support/chainservers.h"
#include "support/testdb.h"
#include "web/certificate.h"
#include "web/pagestores.h"
#include "web/statuspages.h"
#include "web/statusserver.h"

using namespace lavena;
using lavena::test::Server;

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

// The program beside a lavena.ini of its own whose [db] names a server: a site's PC or the head
// office's.
class Installation {
public:
    explicit Installation(const DbServer& db) {
        exe_ = dir_.filePath(QStringLiteral("lavena"));
        QFile::copy(QStringLiteral(LAVENA_EXE), exe_);
        QFile ini(dir_.filePath(QStringLiteral("lavena.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write(QStringLiteral("[db]\nserver=%1:%2\nname=%3\nuser=%4\npassword=%5\n")
                      .arg(db.host)
                      .arg(db.port)
                      .arg(db.name, db.user, db.password)
                      .toUtf8());
    }
    Run run(const QStringList& arguments, const QByteArray& input = {}) const {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        p.start(exe_, arguments);
        p.write(input);
        p.closeWriteChannel();
        Run r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            r.err = QStringLiteral("did not end");
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QString dir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QString exe_;
};

// A gate of a site: the gate's own use cases on the site's server, printing into memory.
struct SiteGate {
    explicit SiteGate(const DbServer& server) {
        store.open(server);
        const QVector<Tariff> tariffs = store.tariffs();
        desk.tariffs.selfService = int(tariffs.at(0).id);
        desk.tariffs.operatorPost = int(tariffs.at(1).id);
    }
    // Enters a car for each phone, then lets every other one leave; true when all went through.
    bool serve(const QStringList& phones) {
        for (const QString& phone : phones) {
            if (!gate.enter(phone, SelfServicePost).stored)
                return false;
        }
        for (qsizetype i = 0; i < phones.size(); i += 2) {
            if (gate.leave(phones.at(i)).outcome != Departure::Settled)
                return false;
        }
        return true;
    }
    Store store;
    AppState state;
    RecordingDesk desk{state};
    MemoryPrinter printer;
    EntryTicket entryTicket{printer};
    ExitTicket exitTicket{printer};
    SystemClock clock;
    Gate gate{store, clock, state, desk, entryTicket, exitTicket};
};

QStringList phones(int first, int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("8916%1").arg(first + i, 7, 10, QLatin1Char('0'));
    return list;
}

// Every row of the replicated tables, in key order, as text; the desk's and the barriers' rows named
// by their table, and such a table that cannot be read (a database older than it) said so in its place.
QStringList rowsOf(const DbServer& s) {
    static int connections = 0;
    const QString name = QStringLiteral("chain-test-%1").arg(++connections);
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setDatabaseName(s.name);
        db.setUserName(s.user);
        db.setPassword(s.password);
        if (!db.open())
            return {QStringLiteral("not open: ") + db.lastError().text()};
        for (const char* sql :
             {"select _id, fdate_in, ftime_in, fdate_out, ftime_out, fphonenumber, fposttype, ftarif, fcena "
              "from tqueue order by _id",
              "select visit_id, free_min, bonus_kind, bonus, amount from tcharge order by visit_id",
              "select _id, fdescr, fcena from ttarifs order by _id",
              "select _id, fkolposts from tsystem order by _id"}) {
            QSqlQuery q(db);
            if (!q.exec(QString::fromLatin1(sql)))
                return {QStringLiteral("not read: ") + q.lastError().text()};
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < q.record().count(); ++i)
                    values << (q.isNull(i) ? QStringLiteral("null") : q.value(i).toString());
                rows << values.join(QLatin1Char('|'));
            }
        }
        for (const auto& [table, sql] :
             {std::pair{"tshift",
                        "select _id, opened_at, closed_at, cashier, cash_at_open, cash_counted, "
                        "cash_expected from tshift order by _id"},
              std::pair{"tpayment",
                        "select _id, visit_id, paid_at, amount, method, shift_id, cancels, reason "
                        "from tpayment order by _id"},
              std::pair{"tcashmove",
                        "select _id, shift_id, moved_at, amount, reason from tcashmove order by _id"},
              std::pair{"tbarrier",
                        "select _id, gate, opened_at, cause, visit_id, who, reason, ok, error from tbarrier "
                        "order by _id"},
              std::pair{"tpassage", "select _id, gate, passed_at, barrier_id from tpassage order by _id"}}) {
            QSqlQuery q(db);
            if (!q.exec(QString::fromLatin1(sql))) {
                rows << QStringLiteral("%1|not read").arg(QLatin1String(table));
                continue;
            }
            while (q.next()) {
                QStringList values{QLatin1String(table)};
                for (int i = 0; i < q.record().count(); ++i)
                    values << (q.isNull(i) ? QStringLiteral("null") : q.value(i).toString());
                rows << values.join(QLatin1Char('|'));
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Runs one statement on a server's database; true when it went through.
bool execOn(const DbServer& s, const QString& sql) {
    try {
        test::rawServerConnection(s)->exec(sql);
        return true;
    } catch (const std::exception& e) {
        qWarning("%s: %s", qPrintable(sql), e.what());
        return false;
    }
}

// Waits until the head office's copy holds what the site holds, row for row.
bool caughtUp(const DbServer& site, const DbServer& copy, int seconds = 90) {
    QElapsedTimer waited;
    waited.start();
    QStringList atSite = rowsOf(site);
    while (waited.elapsed() < seconds * 1000) {
        if (rowsOf(copy) == atSite)
            return true;
        QTest::qWait(250);
        atSite = rowsOf(site);
    }
    qWarning() << "site" << atSite.size() << "rows, copy" << rowsOf(copy).size();
    return false;
}

qsizetype visitsIn(const DbServer& s) {
    return rowsOf(s).filter(QRegularExpression(QStringLiteral("^\\d+\\|\\d{4}-"))).size();
}

// The first value of a query of the test's own on a database.
QString valueOn(const DbServer& s, const QString& sql) {
    try {
        return test::rawServerConnection(s)->value(sql);
    } catch (const std::exception& e) {
        return QStringLiteral("not read: ") + QString::fromUtf8(e.what());
    }
}

// The head office's figures as its page reads them, each site from its copy on the head office's
// own server.
class OfficeFigures {
public:
    explicit OfficeFigures(DbServer office) : office_(std::move(office)) {}
    SiteToday today(const QString& site) {
        const ChainStatus status = chain(QDateTime::currentDateTime());
        for (const SiteToday& t : status.chain.sites) {
            if (t.site.name == site)
                return t;
        }
        SiteToday none;
        none.error = QStringLiteral("no site %1: %2").arg(site, status.error);
        return none;
    }
    PeriodStatus period(const QString& site, const QDate& first, const QDate& last) {
        const HeadOffice office(office_);
        return readChainPeriodStatus(
            first, last, office.names(), site, [this](const QString& s) -> Store& { return copy(s); },
            [&office](const QString& s) { return office.copiesCashDesk(s); });
    }
    // "Сеть" as the page shows it.
    QString page() {
        const QDateTime now = QDateTime::currentDateTime();
        const ChainStatus status = chain(now);
        return QString::fromUtf8(chainPage(status.chain, now, status.error));
    }

private:
    ChainStatus chain(const QDateTime& now) {
        return readChainStatus(office_, now, [this](const ChainSite& s) -> Store& { return copy(s.name); });
    }
    Store& copy(const QString& site) {
        std::unique_ptr<Store>& store = copies_[site];
        store = std::make_unique<Store>();
        store->open(HeadOffice(office_).siteDatabase(site));
        return *store;
    }

    DbServer office_;
    std::map<QString, std::unique_ptr<Store>> copies_;
};

// An exit ticket of so many whole roubles that left today, for the desk to take.
qint64 exitTicket(Store& store, int hour, int roubles, const QString& phone) {
    const QDate today = QDate::currentDate();
    const qint64 id =
        store.enterVisit(today, QTime(hour, 0), phone, SelfServicePost, store.tariffs().at(0).id);
    store.settleVisit(id, today, QTime(hour, 30), QStringLiteral("10"));
    store.addCharge({id, 0, std::nullopt, Money::whole(roubles)});
    return id;
}

// The line of --chain-list about one site.
QString listLine(const Installation& office, const QString& site) {
    const Run r = office.run({QStringLiteral("--chain-list")});
    for (const QString& line : r.out.split(QLatin1Char('\n'))) {
        if (line.startsWith(site + QLatin1Char(':')))
            return line;
    }
    return QStringLiteral("no line for %1 (exit %2): %3 %4").arg(site).arg(r.code).arg(r.out, r.err);
}

// Waits until the site's line of --chain-list holds the text.
bool listSays(const Installation& office, const QString& site, const QString& text, int seconds = 90) {
    QElapsedTimer waited;
    waited.start();
    QString line;
    while (waited.elapsed() < seconds * 1000) {
        line = listLine(office, site);
        if (line.contains(text))
            return true;
        QTest::qWait(500);
    }
    qWarning() << "last line:" << line;
    return false;
}

// The network between the head office and a site (tests/store/link_proxy.py).
class Link {
public:
    explicit Link(const Server& to) {
        proxy_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proxy_.start(QStringLiteral("python3"),
                     {QStringLiteral(LINK_PROXY), to.host, QString::number(to.port)});
        port_ = answer().toInt();
    }
    ~Link() {
        proxy_.closeWriteChannel();
        if (!proxy_.waitForFinished(3000))
            proxy_.kill();
        proxy_.waitForFinished();
    }
    int port() const { return port_; }
    bool say(const char* command) {
        proxy_.write(QByteArray(command) + '\n');
        const QByteArray said = answer();
        if (said != "ok")
            qWarning() << "the link answered" << command << said;
        return said == "ok";
    }

private:
    // Its next whole line; empty when none comes within ten seconds.
    QByteArray answer() {
        while (!proxy_.canReadLine()) {
            if (!proxy_.waitForReadyRead(10000))
                return {};
        }
        return proxy_.readLine().trimmed();
    }

    QProcess proxy_;
    int port_ = 0;
};

}  // namespace

class ChainTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sitesPublishTheirTables();
    void chainAddRefusesAndLeavesNothing_data();
    void chainAddRefusesAndLeavesNothing();
    void sitesJoinWithTheirHistory();
    void ticketsReachTheHeadOffice();
    void paymentsReachTheHeadOffice();
    void aSiteCutOffCatchesUp();
    void aSiteServerRestartedCatchesUp();
    void theHeadOfficeAwayLeavesSitesAlone();
    void aLostSlotIsCopiedAgain();
    void theHeadOfficePage();
    void aCopyMadeBeforeTheDeskGetsItByResync();
    void aCopyFollowsItsSitesUpgradeByItself();
    void removingASite();
    void cleanupTestCase();

private:
    // A wash on the south site's server whose tables, and their copy at the head office, are as the
    // version before the desk made them: five visits, of which one exit ticket of 300 is returned.
    struct OldSite {
        DbServer site;
        DbServer copy;
        qint64 ticket = 0;
    };
    OldSite oldSite(const QString& name, int phonesFrom);

    std::optional<Server> north_, south_, office_;
    std::unique_ptr<Installation> northPc_, southPc_, officePc_;
    std::unique_ptr<Link> northLink_;
};

void ChainTest::initTestCase() {
    north_ = Server::named("NORTH");
    south_ = Server::named("SOUTH");
    office_ = Server::named("OFFICE");
    if (!north_ || !south_ || !office_)
        QSKIP("needs three servers of the tests' own (tests/store/pg_server.sh --as NORTH/SOUTH/OFFICE)");
    northPc_ = std::make_unique<Installation>(north_->database());
    southPc_ = std::make_unique<Installation>(south_->database());
    officePc_ = std::make_unique<Installation>(office_->database());
    // A login of the south site's server that may read but not replicate.
    QVERIFY(execOn(south_->database(), QStringLiteral("create role plain login password 'plain-2026'")));
    northLink_ = std::make_unique<Link>(*north_);
    QVERIFY(northLink_->port() > 0);
}

void ChainTest::sitesPublishTheirTables() {
    for (const Installation* pc : {northPc_.get(), southPc_.get()}) {
        const Run r = pc->run({QStringLiteral("--init-db")});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("создана публикация lavena_site")), qPrintable(r.out));
        QVERIFY2(!r.out.contains(QStringLiteral("wal_level")), qPrintable(r.out));  // set up for the chain
    }
    // A second --init-db changes nothing and says so.
    const Run again = northPc_->run({QStringLiteral("--init-db")});
    QCOMPARE(again.code, 1);
    QVERIFY2(again.err.contains(QStringLiteral("ничего не изменено")), qPrintable(again.err));
    // The north site has a history before it joins.
    SiteGate gate(north_->database());
    QVERIFY(gate.serve(phones(1, 6)));
}

void ChainTest::chainAddRefusesAndLeavesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("said");
    QTest::newRow("a name that cannot be a slot")
        << QStringLiteral("се-вер") << QStringLiteral("host=x") << QStringLiteral("не подходит");
    QTest::newRow("nothing listens there")
        << QStringLiteral("east")
        << QStringLiteral("host=127.0.0.1 port=1 dbname=lavena user=lavena connect_timeout=2")
        << QStringLiteral("недоступен");
    QTest::newRow("a wrong password")
        << QStringLiteral("east")
        << QStringLiteral("host=%1 port=%2 dbname=lavena user=lavena password=wrong")
        << QStringLiteral("не принял пользователя или пароль");
    QTest::newRow("a login without the right to replicate")
        << QStringLiteral("east")
        << QStringLiteral("host=%1 port=%2 dbname=lavena user=plain password=plain-2026")
        << QStringLiteral("нет права REPLICATION");
    QTest::newRow("a database without the publication")
        << QStringLiteral("east") << QStringLiteral("host=%1 port=%2 dbname=postgres user=lavena password=%3")
        << QStringLiteral("нет публикации lavena_site");
}

void ChainTest::chainAddRefusesAndLeavesNothing() {
    QFETCH(QString, name);
    QFETCH(QString, connection);
    QFETCH(QString, said);
    connection.replace(QLatin1String("%1"), south_->host)
        .replace(QLatin1String("%2"), QString::number(south_->port))
        .replace(QLatin1String("%3"), south_->password);
    const Run r = officePc_->run({QStringLiteral("--chain-add"), name, connection});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    QVERIFY2(!r.err.contains(south_->password), "the password is not repeated");
    // Nothing half-made: no database at the head office, no slot at the site.
    QVERIFY(rowsOf(office_->database(QStringLiteral("lavena_east")))
                .value(0)
                .startsWith(QStringLiteral("not open")));
    const Run list = officePc_->run({QStringLiteral("--chain-list")});
    QCOMPARE(list.code, 0);
    QVERIFY2(list.out.contains(QStringLiteral("сайтов в сети нет")), qPrintable(list.out));
}

void ChainTest::sitesJoinWithTheirHistory() {
    // The north site is reached through a network the test can cut.
    const Run north = officePc_->run(
        {QStringLiteral("--chain-add"), QStringLiteral("North"), north_->connection(northLink_->port())});
    QVERIFY2(north.code == 0, qPrintable(north.err));
    QVERIFY2(north.out.contains(QStringLiteral("история сайта скопирована: визитов 6")),
             qPrintable(north.out));
    const Run south =
        officePc_->run({QStringLiteral("--chain-add"), QStringLiteral("south"), south_->connection()});
    QVERIFY2(south.code == 0, qPrintable(south.err));
    QVERIFY(caughtUp(north_->database(), office_->database(QStringLiteral("lavena_north"))));
    QVERIFY(caughtUp(south_->database(), office_->database(QStringLiteral("lavena_south"))));

    // A name in use is refused, at the head office and at the site alike.
    const Run taken =
        officePc_->run({QStringLiteral("--chain-add"), QStringLiteral("south"), south_->connection()});
    QCOMPARE(taken.code, 1);
    QVERIFY2(taken.err.contains(QStringLiteral("уже занято")), qPrintable(taken.err));
    QVERIFY(caughtUp(south_->database(), office_->database(QStringLiteral("lavena_south")), 5));
}

void ChainTest::ticketsReachTheHeadOffice() {
    SiteGate north(north_->database());
    SiteGate south(south_->database());
    QVERIFY(north.serve(phones(100, 10)));
    QVERIFY(south.serve(phones(200, 8)));
    QVERIFY(caughtUp(north_->database(), office_->database(QStringLiteral("lavena_north"))));
    QVERIFY(caughtUp(south_->database(), office_->database(QStringLiteral("lavena_south"))));
    // A customer's number forgotten at a site is forgotten at the head office too.
    const QString forgotten = phones(100, 1).first();
    QVERIFY(rowsOf(office_->database(QStringLiteral("lavena_north")))
                .join(QLatin1Char('\n'))
                .contains(forgotten));
    QVERIFY(north.store.forgetPhone(forgotten) > 0);
    QVERIFY(caughtUp(north_->database(), office_->database(QStringLiteral("lavena_north"))));
    QVERIFY(!rowsOf(office_->database(QStringLiteral("lavena_north")))
                 .join(QLatin1Char('\n'))
                 .contains(forgotten));
    QVERIFY(listSays(*officePc_, QStringLiteral("north"), QStringLiteral("данные идут")));
    // 16 cars today at the north site, 8 of them still in service.
    const QString line = listLine(*officePc_, QStringLiteral("north"));
    QVERIFY2(line.contains(QStringLiteral("визитов сегодня 16; в обслуживании 8")), qPrintable(line));
}

void ChainTest::paymentsReachTheHeadOffice() {
    // At the north site: a shift, tickets paid in cash (one of them given back) and by card, one
    // that waits, cash put in; beside the gates' tickets of zero, which stand paid by themselves.
    Store site;
    site.open(north_->database());
    const QDate today = QDate::currentDate();
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList customers = phones(1000, 4);
    const qint64 cash = exitTicket(site, 8, 150, customers[0]);
    const qint64 card = exitTicket(site, 8, 200, customers[1]);
    const qint64 givenBack = exitTicket(site, 9, 120, customers[2]);
    exitTicket(site, 9, 90, customers[3]);
    const Shift shift = site.startShift(QStringLiteral("Анна"), Money::whole(1000), now);
    site.payVisit(cash, PayMethod::Cash, now);
    site.payVisit(card, PayMethod::Card, now);
    const Payment wrong = site.payVisit(givenBack, PayMethod::Cash, now);
    site.cancelPayment(wrong.id, QStringLiteral("не тот талон"), now);
    site.moveCash(shift.id, Money::whole(50), QStringLiteral("размен"), now);
    // The exit's barrier opens for the ticket paid in cash, and the car goes over the loop.
    BarrierOpening paidOut;
    paidOut.gate = BarrierGate::Out;
    paidOut.openedAt = now;
    paidOut.cause = OpeningCause::Payment;
    paidOut.visitId = cash;
    const qint64 opened = site.addOpening(paidOut).id;
    site.addPassage(BarrierGate::Out, now.addSecs(5), now.addSecs(-60));
    const DbServer copy = office_->database(QStringLiteral("lavena_north"));
    QVERIFY(caughtUp(north_->database(), copy));
    QCOMPARE(valueOn(copy, QStringLiteral("select barrier_id from tpassage")), QString::number(opened));
    QCOMPARE(valueOn(copy, QStringLiteral("select count(*) from tpayment where method <> 'none'")),
             QStringLiteral("4"));
    QCOMPARE(valueOn(copy, QStringLiteral("select cashier from tshift where closed_at is null")),
             QStringLiteral("Анна"));
    QCOMPARE(valueOn(copy, QStringLiteral("select amount from tcashmove")), QStringLiteral("50"));

    // "Сеть": the open shift and what waits (the ticket never paid and the one given back).
    OfficeFigures office(office_->database());
    const SiteToday north = office.today(QStringLiteral("north"));
    QVERIFY2(north.desk.kept && north.desk.error.isEmpty(), qPrintable(north.error + north.desk.error));
    QVERIFY(north.desk.shift);
    QCOMPARE(north.desk.shift->cashier, QStringLiteral("Анна"));
    QCOMPARE(north.desk.unpaid.count, 2);
    QCOMPARE(north.desk.unpaid.sum, Money::whole(210));
    QCOMPARE(north.desk.cashTaken, Money::whole(150));
    QCOMPARE(north.desk.cardTaken, Money::whole(200));
    QVERIFY(office.page().contains(QStringLiteral("<th>Смена</th><td>Анна, с ")));
    // Its barrier today: the one opening for the payment, and its car over the loop.
    QCOMPARE(north.barriers.error, QString());
    QCOMPARE(north.barriers.counts.openings, (QMap<OpeningCause, int>{{OpeningCause::Payment, 1}}));
    QCOMPARE(north.barriers.counts.passages, 1);
    QCOMPARE(north.barriers.counts.withoutTicket, 0);
    QVERIFY(office.page().contains(QStringLiteral("<th>Открытий шлагбаумов сегодня</th><td>1</td>")));

    // "Период": by means, the gates' tickets of zero counted at the site itself.
    const PeriodStatus period = office.period(QStringLiteral("north"), today, today);
    QVERIFY2(period.error.isEmpty() && period.desk.error.isEmpty(),
             qPrintable(period.error + period.desk.error));
    QVERIFY(period.desk.kept);
    QCOMPARE(period.desk.cash.count, 2);
    QCOMPARE(period.desk.cash.sum, Money::whole(270));
    QCOMPARE(period.desk.card.count, 1);
    QCOMPARE(period.desk.card.sum, Money::whole(200));
    QCOMPARE(period.desk.cancelled.count, 1);
    QCOMPARE(period.desk.cancelled.sum, Money::whole(120));
    QCOMPARE(
        QString::number(period.desk.none.count),
        valueOn(north_->database(), QStringLiteral("select count(*) from tpayment where method = 'none' and "
                                                   "paid_at >= '%1'")
                                        .arg(today.toString(Qt::ISODate))));
    QVERIFY(period.desk.none.count > 0);
    QCOMPARE(period.desk.shifts.size(), 1);
    QVERIFY(period.desk.shifts[0].isOpen());

    // The payments report of the copy is the site's own.
    QBuffer atSite, atOffice;
    atSite.open(QIODevice::WriteOnly);
    atOffice.open(QIODevice::WriteOnly);
    writePaymentReport(atSite, site, today, today);
    Store copyStore;
    copyStore.open(copy);
    writePaymentReport(atOffice, copyStore, today, today);
    QVERIFY(atSite.data().count("\r\n") > 5);
    QCOMPARE(atOffice.data(), atSite.data());
}

void ChainTest::aSiteCutOffCatchesUp() {
    // The head office's watch, told at once instead of after an hour.
    const SiteSettings officeSettings(officePc_->dir());
    SystemClock clock;
    AlertLimits limits;
    limits.siteSeconds = 0;
    QStringList told;
    ChainWatch watch(
        officeSettings, clock, [&told](const AlertMail& mail) { told << mail.subject; }, limits);
    watch.watch();
    QCOMPARE(told, QStringList());

    QVERIFY(northLink_->say("cut"));
    QVERIFY(listSays(*officePc_, QStringLiteral("north"), QStringLiteral("нет связи с")));
    watch.watch();
    QCOMPARE(told, QStringList{QStringLiteral("Тревога: сайт north не на связи")});
    // The site works on: its gates never wait for the head office.
    SiteGate north(north_->database());
    QElapsedTimer took;
    took.start();
    QVERIFY(north.serve(phones(300, 10)));
    QVERIFY2(took.elapsed() < 5000, "the gates do not wait for the head office");
    QVERIFY(visitsIn(office_->database(QStringLiteral("lavena_north"))) < visitsIn(north_->database()));
    QVERIFY(northLink_->say("join"));
    QVERIFY(caughtUp(north_->database(), office_->database(QStringLiteral("lavena_north"))));
    QVERIFY(listSays(*officePc_, QStringLiteral("north"), QStringLiteral("данные идут")));
    watch.watch();
    QCOMPARE(told.value(1), QStringLiteral("Снова в порядке: сайт north на связи"));
}

void ChainTest::aSiteServerRestartedCatchesUp() {
    QVERIFY(south_->control(QStringLiteral("stop")));
    QVERIFY(listSays(*officePc_, QStringLiteral("south"), QStringLiteral("нет связи с")));
    QVERIFY(south_->control(QStringLiteral("start")));
    SiteGate south(south_->database());
    QVERIFY(south.serve(phones(400, 6)));
    QVERIFY(caughtUp(south_->database(), office_->database(QStringLiteral("lavena_south"))));
}

void ChainTest::theHeadOfficeAwayLeavesSitesAlone() {
    QVERIFY(office_->control(QStringLiteral("stop")));
    {
        SiteGate north(north_->database());
        SiteGate south(south_->database());
        QElapsedTimer took;
        took.start();
        QVERIFY(north.serve(phones(500, 8)));
        QVERIFY(south.serve(phones(600, 8)));
        QVERIFY2(took.elapsed() < 5000, "the gates do not wait for the head office");
    }
    QVERIFY(office_->control(QStringLiteral("start")));
    QVERIFY(caughtUp(north_->database(), office_->database(QStringLiteral("lavena_north"))));
    QVERIFY(caughtUp(south_->database(), office_->database(QStringLiteral("lavena_south"))));
}

void ChainTest::aLostSlotIsCopiedAgain() {
    // The head office away longer than the site's server keeps the journal for it: past
    // max_slot_wal_keep_size the site's server gives the slot up, and the site goes on working.
    QVERIFY(office_->control(QStringLiteral("stop")));
    const DbServer site = south_->database();
    QVERIFY(execOn(site, QStringLiteral("alter system set max_slot_wal_keep_size = '1MB'")));
    QVERIFY(execOn(site, QStringLiteral("select pg_reload_conf()")));
    SiteGate south(site);
    QVERIFY(south.serve(phones(700, 6)));
    QVERIFY(execOn(site, QStringLiteral("create table journal_filler as select g, repeat('x', 200) as t "
                                        "from generate_series(1, 200000) g")));
    QVERIFY(execOn(site, QStringLiteral("select pg_switch_wal()")));
    QVERIFY(execOn(site, QStringLiteral("checkpoint")));
    QVERIFY(execOn(site, QStringLiteral("drop table journal_filler")));
    QVERIFY(execOn(site, QStringLiteral("alter system reset max_slot_wal_keep_size")));
    QVERIFY(execOn(site, QStringLiteral("select pg_reload_conf()")));
    QVERIFY(office_->control(QStringLiteral("start")));
    QVERIFY(listSays(*officePc_, QStringLiteral("south"),
                     QStringLiteral("слот на сайте потерян (журнал сверх max_slot_wal_keep_size удалён): "
                                    "lavena --chain-resync south")));

    const Run r = officePc_->run({QStringLiteral("--chain-resync"), QStringLiteral("south")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("история сайта скопирована")), qPrintable(r.out));
    QVERIFY(caughtUp(south_->database(), office_->database(QStringLiteral("lavena_south"))));
    // And it follows the site again.
    QVERIFY(south.serve(phones(800, 4)));
    QVERIFY(caughtUp(south_->database(), office_->database(QStringLiteral("lavena_south"))));
}

void ChainTest::theHeadOfficePage() {
    // The head office's page as `lavena --serve` serves it, beside the head office's lavena.ini.
    QTemporaryDir dir;
    const QString password = QStringLiteral("сеть-2026!");
    QVERIFY(test::writeHeadOffice(dir.path(), office_->database(), password));
    SystemClock clock;
    StatusServer page(*webSettings(SiteSettings(dir.path()), dir.path()),
                      {dir.path(), dir.path(), &clock, {}});
    QString why;
    QVERIFY2(page.start(&why), qPrintable(why));
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(page.port());

    // Cars at the north site that stayed a while, so that the takings are sums of money.
    {
        SiteGate north(north_->database());
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 3; ++i) {
            const QString phone = phones(900 + i, 1).first();
            const int secondsAgo = std::min(60 * (20 + 7 * i), now.time().msecsSinceStartOfDay() / 1000);
            north.store.enterVisit(now.date(), now.time().addSecs(-secondsAgo), phone, SelfServicePost,
                                   north.desk.tariffs.selfService);
            QCOMPARE(int(north.gate.leave(phone).outcome), int(Departure::Settled));
        }
    }
    QVERIFY(caughtUp(north_->database(), office_->database(QStringLiteral("lavena_north"))));

    // What each site's work tab counts today, from the site's own server, by the test's own SQL:
    // cars in service and served today, minutes × the price written at exit (whole minutes from the
    // two times, an empty price counting nothing), and what today's exit tickets charged.
    QStringList expected;
    int cars = 0;
    const QString day = QDate::currentDate().toString(Qt::ISODate);
    const auto money = [](const QString& sum) {
        return QString(sum).replace(QLatin1Char('.'), QLocale().decimalPoint());
    };
    for (const Server* site : {&*north_, &*south_}) {
        const DbServer db = site->database();
        const int carsToday =
            valueOn(db, QStringLiteral(
                            "select count(*) from tqueue where (fdate_in = '%1' and ftime_out is null) "
                            "or fdate_out = '%1'")
                            .arg(day))
                .toInt();
        const QString takings = valueOn(
            db,
            QStringLiteral("select trim_scale(coalesce(sum(abs(extract(epoch from ftime_out::time - "
                           "ftime_in::time))::bigint / 60 * coalesce(nullif(replace(fcena, ',', '.'), ''), "
                           "'0')::numeric), 0)) from tqueue where fdate_out = '%1'")
                .arg(day));
        const QStringList paid =
            valueOn(db,
                    QStringLiteral("select trim_scale(coalesce(sum(c.amount::numeric), 0)) || ' ' || "
                                   "count(c.visit_id) || ' ' || count(*) from tqueue q left join tcharge c "
                                   "on c.visit_id = q._id where q.fdate_out = '%1'")
                        .arg(day))
                .split(QLatin1Char(' '));
        QCOMPARE(paid.size(), 3);
        QCOMPARE(paid[1], paid[2]);  // every exit of this test wrote its charge
        QVERIFY(carsToday > 0);
        expected << QStringLiteral("Машин сегодня\t%1").arg(carsToday)
                 << QStringLiteral("Итого в кассе\t%1").arg(money(takings))
                 << QStringLiteral("Оплачено по талонам\t%1").arg(money(paid[0]));
        cars += carsToday;
    }
    expected << QStringLiteral("Вся сеть: сайтов 2") << QStringLiteral("Машин сегодня\t%1").arg(cars)
             << QStringLiteral("north") << QStringLiteral("south") << QStringLiteral("идут, последние");

    const QDate today = QDate::currentDate();
    const QString range = QStringLiteral("from=%1&to=%2")
                              .arg(today.addDays(-1).toString(Qt::ISODate), today.toString(Qt::ISODate));
    QTemporaryDir out;
    // LAVENA_KEEP_PAGES=1 keeps the browser's texts and screenshots to look at.
    out.setAutoRemove(qEnvironmentVariableIsEmpty("LAVENA_KEEP_PAGES"));
    qInfo("the browser's pages: %s", qPrintable(out.path()));
    QProcess browser;
    browser.setProcessChannelMode(QProcess::ForwardedChannels);
    const QSslCertificate cert = QSslCertificate::fromPath(defaultWebCertificatePath(dir.path())).first();
    browser.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(BROWSER_SCRIPT), base, password,
         QString::fromLatin1(
             QCryptographicHash::hash(cert.publicKey().toDer(), QCryptographicHash::Sha256).toBase64()),
         out.path(), QStringLiteral("/"), QStringLiteral("/period?") + range,
         QStringLiteral("/period?%1&site=north").arg(range)});
    QVERIFY(browser.waitForFinished(120000));
    QCOMPARE(browser.exitCode(), 0);
    const auto shown = [&out](int n) {
        QFile f(out.filePath(QStringLiteral("%1.txt").arg(n)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString chain = shown(1);
    for (const QString& text : expected)
        QVERIFY2(chain.contains(text), qPrintable(text + QStringLiteral("\n---\n") + chain));
    QVERIFY2(chain.contains(QStringLiteral("Сеть")) && !chain.contains(QStringLiteral("89160")),
             qPrintable(chain));
    const QString all = shown(2);
    for (const QString& text : {QStringLiteral("все сайты"), QStringLiteral("north\n"),
                                QStringLiteral("south\n"), QStringLiteral("Выручка по дням")})
        QVERIFY2(all.contains(text), qPrintable(text + QStringLiteral("\n---\n") + all));
    QCOMPARE(all.count(QStringLiteral("Машины по часам въезда")), 2);
    const QString one = shown(3);
    QCOMPARE(one.count(QStringLiteral("Машины по часам въезда")), 1);

    // The CSV of one site: the report writer's bytes as the site itself writes them.
    QTemporaryDir jar;
    const auto curl = [&](const QString& path, const QStringList& more) {
        QProcess p;
        p.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("--cacert"),
                                                    defaultWebCertificatePath(dir.path()),
                                                    QStringLiteral("-b"), jar.filePath(QStringLiteral("c")),
                                                    QStringLiteral("-c"), jar.filePath(QStringLiteral("c"))} +
                                            more + QStringList{base + path});
        p.waitForFinished(60000);
        return p.readAllStandardOutput();
    };
    curl(QStringLiteral("/login"),
         {QStringLiteral("--data-urlencode"), QStringLiteral("password=") + password});
    const QByteArray csv = curl(QStringLiteral("/period.csv?%1&site=north").arg(range), {});
    QBuffer report;
    report.open(QIODevice::WriteOnly);
    {
        Store store;
        store.open(north_->database());
        writeVisitReport(report, store, today.addDays(-1), today);
    }
    QVERIFY(csv.size() > 100);
    QCOMPARE(csv, report.data());
    // Only a site of the chain is read: no other database of the server is reached from outside.
    QVERIFY(curl(QStringLiteral("/period?%1&site=postgres").arg(range),
                 {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                  QStringLiteral("%{http_code}")}) == "404");
}

ChainTest::OldSite ChainTest::oldSite(const QString& name, int phonesFrom) {
    OldSite old;
    if (!execOn(south_->database(), QStringLiteral("create database %1").arg(name))) {
        qWarning() << "database" << name << "not made";
        return old;
    }
    old.site = south_->database(name);
    {
        Store store;
        store.open(old.site);
        store.createSchema();
        store.addTariff(QStringLiteral("Самообслуживание"), QStringLiteral("10"));
        store.addTariff(QStringLiteral("Мойка оператором"), QStringLiteral("15"));
    }
    publishSiteTables(old.site);
    for (const char* sql :
         {"alter publication lavena_site drop table tshift, tpayment, tcashmove, tbarrier, tpassage",
          "drop table tshift, tpayment, tcashmove, tbarrier, tpassage", "update tschema set fversion = 2"})
        execOn(old.site, QString::fromLatin1(sql));
    {
        SiteGate gate(old.site);
        gate.serve(phones(phonesFrom, 4));
        old.ticket = exitTicket(gate.store, 9, 300, phones(phonesFrom + 10, 1).first());
    }
    const Run added = officePc_->run({QStringLiteral("--chain-add"), name,
                                      QStringLiteral("host=%1 port=%2 dbname=%3 user=lavena password=%4")
                                          .arg(south_->host)
                                          .arg(south_->port)
                                          .arg(name, south_->password)});
    if (added.code != 0) {
        qWarning() << "site" << name << "not added:" << added.err;
        return old;
    }
    old.copy = office_->database(QStringLiteral("lavena_") + name);
    for (const char* sql :
         {"drop table tshift, tpayment, tcashmove, tbarrier, tpassage", "update tschema set fversion = 2"})
        execOn(old.copy, QString::fromLatin1(sql));
    return old;
}

void ChainTest::aCopyMadeBeforeTheDeskGetsItByResync() {
    const OldSite made = oldSite(QStringLiteral("west"), 1100);
    QVERIFY(!made.copy.name.isEmpty());
    const DbServer west = made.site, copy = made.copy;
    const qint64 paidLater = made.ticket;
    QVERIFY(caughtUp(west, copy));

    // The head office shows its visits, and says it has no desk instead of failing.
    OfficeFigures office(office_->database());
    const QDate today = QDate::currentDate();
    SiteToday old = office.today(QStringLiteral("west"));
    QVERIFY2(old.figures, qPrintable(old.error));
    QCOMPARE(old.figures->carsToday, 5);
    QVERIFY(!old.desk.kept);
    // Nor barriers: a copy that does not receive them is not read as a gate with none.
    QVERIFY(!HeadOffice(office_->database()).copiesBarriers(QStringLiteral("west")));
    const QString page = office.page();
    QVERIFY2(
        page.mid(page.indexOf(QStringLiteral("<h2>west</h2>"))).contains(QStringLiteral("нет данных кассы")),
        qPrintable(page));
    PeriodStatus period = office.period(QStringLiteral("west"), today, today);
    QCOMPARE(period.error, QString());
    QCOMPARE(period.charts.cars, 3);
    QVERIFY(!period.desk.kept);
    // The page's own connection to the copy, opened before the copy is upgraded.
    const SiteSettings officeSettings(officePc_->dir());
    QVERIFY(!threadSiteCopy(officeSettings, QStringLiteral("west")).keepsPayments());

    // The site's program is upgraded: its tables get the desk, and its publication with them; its
    // desk takes payments at once, before the head office copies it anew.
    Store site;
    site.open(west);
    QCOMPARE(site.upgradeSchema(), 2);
    QCOMPARE(valueOn(west, QStringLiteral(
                               "select count(*) from pg_publication_tables where pubname = 'lavena_site'")),
             QStringLiteral("9"));
    const QDateTime now = QDateTime::currentDateTime();
    site.startShift(QStringLiteral("Борис"), Money::whole(500), now);
    site.payVisit(paidLater, PayMethod::Card, now);
    const qint64 waiting = exitTicket(site, 10, 80, phones(1111, 1).first());
    QVERIFY(!office.today(QStringLiteral("west")).desk.kept);

    const Run r = officePc_->run({QStringLiteral("--chain-resync"), QStringLiteral("west")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("таблицы копии lavena_west обновлены с версии 2 до %1")
                                .arg(Store::kSchemaVersion)),
             qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("история сайта скопирована")), qPrintable(r.out));
    QVERIFY(caughtUp(west, copy));
    QCOMPARE(valueOn(copy, QStringLiteral("select fversion from tschema")),
             QString::number(Store::kSchemaVersion));
    QCOMPARE(valueOn(copy, QStringLiteral("select count(*) from tpayment where method = 'card'")),
             QStringLiteral("1"));
    QCOMPARE(valueOn(copy, QStringLiteral("select count(*) from tqueue")), QStringLiteral("6"));
    const SiteToday upgraded = office.today(QStringLiteral("west"));
    QVERIFY2(upgraded.desk.kept && upgraded.desk.error.isEmpty(),
             qPrintable(upgraded.error + upgraded.desk.error));
    QVERIFY(upgraded.desk.shift);
    QVERIFY(HeadOffice(office_->database()).copiesBarriers(QStringLiteral("west")));
    QCOMPARE(upgraded.desk.shift->cashier, QStringLiteral("Борис"));
    QCOMPARE(upgraded.desk.cardTaken, Money::whole(300));
    QCOMPARE(upgraded.desk.unpaid.count, 1);
    QCOMPARE(upgraded.desk.unpaid.sum, Money::whole(80));
    period = office.period(QStringLiteral("west"), today, today);
    QVERIFY(period.desk.kept);
    QCOMPARE(period.desk.card.count, 1);
    QCOMPARE(period.desk.card.sum, Money::whole(300));
    QCOMPARE(period.desk.shifts.size(), 1);
    // The page's connection opened before the upgrade sees the desk too, without a restart.
    QVERIFY(threadSiteCopy(officeSettings, QStringLiteral("west")).keepsPayments());
    // And the copy follows the site's desk from here on.
    site.payVisit(waiting, PayMethod::Cash, now);
    QVERIFY(caughtUp(west, copy));
    QCOMPARE(office.today(QStringLiteral("west")).desk.unpaid.count, 0);
}

void ChainTest::aCopyFollowsItsSitesUpgradeByItself() {
    // The head office runs this version first; the site is upgraded later. The head office's watch
    // gives the copy the new tables at once, and the site's desk once the site publishes it: no
    // resync, and the site's visits never stop coming meanwhile.
    const HeadOffice office(office_->database());
    // The head office's server runs four replication workers (PostgreSQL's default), one per site
    // that streams and one to copy a new site: the site of the test before leaves first.
    if (office.names().contains(QStringLiteral("west"))) {
        office.unsubscribe(QStringLiteral("west"));
        office.dropCopy(QStringLiteral("west"));
    }
    const OldSite old = oldSite(QStringLiteral("east"), 1200);
    QVERIFY(!old.copy.name.isEmpty());
    QStringList done = office.keepCopiesCurrent();
    QVERIFY2(done.contains(QStringLiteral("таблицы копии lavena_east обновлены с версии 2 до %1")
                               .arg(Store::kSchemaVersion)),
             qPrintable(done.join(QLatin1Char('\n'))));
    QCOMPARE(valueOn(old.copy, QStringLiteral("select fversion from tschema")),
             QString::number(Store::kSchemaVersion));
    QTRY_COMPARE_WITH_TIMEOUT(visitsIn(old.copy), visitsIn(old.site), 90000);

    // The site upgrades, takes a payment and opens its exit's barrier for it; its visits go on.
    Store site;
    site.open(old.site);
    QCOMPARE(site.upgradeSchema(), 2);
    const QDateTime now = QDateTime::currentDateTime();
    site.startShift(QStringLiteral("Вера"), Money::whole(100), now);
    site.payVisit(old.ticket, PayMethod::Cash, now);
    BarrierOpening paidOut;
    paidOut.gate = BarrierGate::Out;
    paidOut.openedAt = now;
    paidOut.cause = OpeningCause::Payment;
    paidOut.visitId = old.ticket;
    site.addOpening(paidOut);
    exitTicket(site, 11, 50, phones(1220, 1).first());
    // The visits come, while the desk waits for the refresh.
    QTRY_COMPARE_WITH_TIMEOUT(visitsIn(old.copy), visitsIn(old.site), 90000);
    QCOMPARE(valueOn(old.copy, QStringLiteral("select count(*) from tpayment")), QStringLiteral("0"));
    QCOMPARE(valueOn(old.copy, QStringLiteral("select count(*) from tbarrier")), QStringLiteral("0"));

    done = office.keepCopiesCurrent();
    QVERIFY2(
        done.contains(QStringLiteral("подписка lavena_east взяла новые таблицы сайта (9 из 9), их строки "
                                     "копируются")),
        qPrintable(done.join(QLatin1Char('\n'))));
    QVERIFY(caughtUp(old.site, old.copy));
    QCOMPARE(valueOn(old.copy, QStringLiteral("select count(*) from tpayment where method = 'cash'")),
             QStringLiteral("1"));
    QCOMPARE(valueOn(old.copy, QStringLiteral("select cashier from tshift")), QStringLiteral("Вера"));
    QCOMPARE(valueOn(old.copy, QStringLiteral("select visit_id from tbarrier where cause = 'payment'")),
             QString::number(old.ticket));
    // Nothing more to do the next time.
    QVERIFY(office.keepCopiesCurrent().isEmpty());
}

void ChainTest::removingASite() {
    // Another database of the head office's server that happens to be called lavena_something is
    // no site: not listed, not dropped.
    QVERIFY(execOn(office_->database(), QStringLiteral("create database lavena_other")));
    QVERIFY(listLine(*officePc_, QStringLiteral("other")).startsWith(QStringLiteral("no line")));
    const Run other = officePc_->run({QStringLiteral("--chain-remove"), QStringLiteral("other")}, "да\n");
    QCOMPARE(other.code, 1);
    QVERIFY2(other.err.contains(QStringLiteral("в сети нет сайта other")), qPrintable(other.err));
    QVERIFY(execOn(office_->database(), QStringLiteral("drop database lavena_other")));

    // Kept when not confirmed: the subscription and the site's slot go, the copy stays.
    const Run kept = officePc_->run({QStringLiteral("--chain-remove"), QStringLiteral("south")}, "нет\n");
    QVERIFY2(kept.code == 0, qPrintable(kept.err));
    QVERIFY2(kept.out.contains(QStringLiteral("копия данных сайта оставлена")), qPrintable(kept.out));
    QVERIFY(listSays(*officePc_, QStringLiteral("south"), QStringLiteral("подписки нет"), 5));
    QVERIFY(visitsIn(office_->database(QStringLiteral("lavena_south"))) > 0);
    QVERIFY(HeadOffice(office_->database()).slotAtSite(QStringLiteral("north")) == SiteSlot::Present);

    const Run dropped = officePc_->run({QStringLiteral("--chain-remove"), QStringLiteral("south")}, "да\n");
    QVERIFY2(dropped.code == 0, qPrintable(dropped.err));
    QVERIFY2(dropped.out.contains(QStringLiteral("удалена (база lavena_south)")), qPrintable(dropped.out));
    QVERIFY(rowsOf(office_->database(QStringLiteral("lavena_south")))
                .value(0)
                .startsWith(QStringLiteral("not open")));
    QVERIFY(!listLine(*officePc_, QStringLiteral("north")).startsWith(QStringLiteral("no line")));
    QVERIFY(listLine(*officePc_, QStringLiteral("south")).startsWith(QStringLiteral("no line")));
}

void ChainTest::cleanupTestCase() {
    // The north site's subscription goes with its server; the site's slot goes with the site's server.
}

QTEST_GUILESS_MAIN(ChainTest)
#include "test_chain.moc"
