// Both gates at once on one database while the console shows the year's period view over and over
// in a third process: an entry process registers and an exit process settles the same visits
// concurrently. Nothing may fail on another process's lock, nothing may be lost or settled twice,
// and the database must stay sound. Runs on the database file, and a second time (ctest
// test_load_pg) on the tests' own database server, where the server is also stopped in the middle
// of the load and started again.

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <map>

#include "app/dbcommands.h"
#include "store/store.h"
#include "site/sitesettings.h"
#include "support/fixture.h"
#include "support/testdb.h"

using namespace lavena;
using lavena::test::Installation;

namespace {

const QDate kToday(2026, 12, 12);  // the gates' fixed clock

// Visits per gate; fewer where the build is slowed down (sanitizers): LAVENA_LOAD_VISITS.
int visitsPerRun(int usual) {
    const int wanted = qEnvironmentVariableIntValue("LAVENA_LOAD_VISITS");
    return wanted > 0 ? std::min(wanted, usual) : usual;
}

// A year of earlier visits for the period view to read, then the database on the engine under test.
void prepare(const Installation& inst) {
    {
        Store file;
        file.open(inst.dbPath());
        file.inTransaction([&]() {
            const int visits = visitsPerRun(50000);
            for (int i = 0; i < visits; ++i) {
                const QDate day = QDate(2026, 1, 1).addDays(i * 340 / visits);
                const QTime in = QTime(8, 0).addSecs((i * 37) % (12 * 3600));
                const qint64 id =
                    file.enterVisit(day, in, QStringLiteral("7%1").arg(9000000000LL + i),
                                    i % 10 == 0 ? OperatorPost : SelfServicePost, i % 10 == 0 ? 2 : 1);
                file.settleVisit(id, day, in.addSecs(60 * (5 + i % 60)), QStringLiteral("10"));
            }
        });
    }
    if (const std::optional<DbServer> s = test::testServer()) {
        const SettingsFile settings = inst.settings();
        settings.write_setting(QStringLiteral("db"), QStringLiteral("server"), s->address());
        settings.write_setting(QStringLiteral("db"), QStringLiteral("name"), s->name);
        settings.write_setting(QStringLiteral("db"), QStringLiteral("user"), s->user);
        settings.write_setting(QStringLiteral("db"), QStringLiteral("password"), s->password);
        test::emptyServerDatabase(*s);
        copyFileToServer(inst.dbPath(), SiteSettings(inst.dir()));
    }
}

QStringList linesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

struct Day {
    std::map<QString, int> rows;  // phone -> visits entered today
    QSet<QString> settled;
};

Day today(const Installation& inst) {
    Store s;
    if (const std::optional<DbServer> server = test::testServer())
        s.open(*server);
    else
        s.open(inst.dbPath());
    Day d;
    for (const Visit& v : s.openVisits(kToday))
        ++d.rows[v.phone];
    for (const Visit& v : s.servedVisits(kToday)) {
        if (v.dateIn == kToday) {
            ++d.rows[v.phone];
            d.settled.insert(v.phone);
        }
    }
    return d;
}

class Load {
public:
    Load(const Installation& inst, int count, bool tolerant) : inst_(inst) {
        for (QProcess* p : {&entry, &exit, &view})
            p->setProcessChannelMode(QProcess::MergedChannels);
        QStringList gateArgs = {inst.dir(), QString::number(count)};
        if (tolerant)
            gateArgs << QStringLiteral("tolerant");
        QStringList viewArgs = {QStringLiteral("view"), inst.dir()};
        if (tolerant)
            viewArgs << QStringLiteral("0") << QStringLiteral("tolerant");
        view.start(QStringLiteral(LOAD_GATE), viewArgs);
        exit.start(QStringLiteral(LOAD_GATE), QStringList{QStringLiteral("out")} + gateArgs);
        entry.start(QStringLiteral(LOAD_GATE), QStringList{QStringLiteral("in")} + gateArgs);
    }
    // Waits for both gates, then lets the period view end.
    bool finish() {
        const auto ended = [](QProcess& p, int ms) {
            return (p.state() == QProcess::NotRunning || p.waitForFinished(ms)) &&
                   p.exitStatus() == QProcess::NormalExit;
        };
        const bool gates = ended(entry, 600000) && ended(exit, 600000);
        QFile(inst_.file(QStringLiteral("stop"))).open(QIODevice::WriteOnly);
        const bool viewed = ended(view, 120000);
        for (QProcess* p : {&entry, &exit, &view}) {
            output[p] = QString::fromUtf8(p->readAll()).trimmed();
            qInfo("%s", qPrintable(output[p]));
        }
        return gates && viewed;
    }
    int enteredSoFar() const {
        QFile f(inst_.file(QStringLiteral("entry.progress")));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toInt() : 0;
    }

    QProcess entry, exit, view;
    std::map<QProcess*, QString> output;

private:
    const Installation& inst_;
};

}  // namespace

class LoadTest : public QObject {
    Q_OBJECT
private slots:
    void twoGatesAndAPeriodView();
    void serverStoppedInTheMiddle();
};

void LoadTest::twoGatesAndAPeriodView() {
    const int count = visitsPerRun(2000);
    Installation inst;
    prepare(inst);
    Load load(inst, count, false);
    QVERIFY(load.finish());
    for (QProcess* p : {&load.entry, &load.exit, &load.view})
        QVERIFY2(p->exitCode() == 0, qPrintable(load.output[p]));
    QVERIFY2(!load.output[&load.view].startsWith(QStringLiteral("view: 0 ")), "the period view never ran");

    const Day d = today(inst);
    QCOMPARE(int(d.rows.size()), count);
    for (const auto& [phone, rows] : d.rows)
        QVERIFY2(rows == 1, qPrintable(phone));
    QCOMPARE(int(d.settled.size()), count);
    QCOMPARE(linesOf(inst.file(QStringLiteral("printed-in.txt"))).size(), count);
    QCOMPARE(linesOf(inst.file(QStringLiteral("printed-out.txt"))).size(), count);

    if (test::testServer())
        return;  // the server keeps its own files sound
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(inst.dbPath());
    QVERIFY(db.open());
    {
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("pragma integrity_check")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

void LoadTest::serverStoppedInTheMiddle() {
    if (!test::testServer())
        QSKIP("a server to stop");
    const int count = visitsPerRun(600);
    Installation inst;
    prepare(inst);
    Load load(inst, count, true);
    QTRY_VERIFY_WITH_TIMEOUT(load.enteredSoFar() >= count / 4, 300000);
    QCOMPARE(test::controlTestServer(QStringLiteral("stop")), 0);
    // A few customers meet the server away, then it comes back for the rest.
    const int stoppedAt = load.enteredSoFar();
    if (!QTest::qWaitFor([&]() { return load.enteredSoFar() >= std::min(stoppedAt + 10, count); }, 60000)) {
        test::controlTestServer(QStringLiteral("start"));
        load.finish();
        QFAIL(qPrintable(QStringLiteral("the entry gate stopped at %1 while the server was away: %2")
                             .arg(load.enteredSoFar())
                             .arg(load.output[&load.entry])));
    }
    QCOMPARE(test::controlTestServer(QStringLiteral("start")), 0);
    const int startedAt = load.enteredSoFar();
    QVERIFY(load.finish());
    for (QProcess* p : {&load.entry, &load.exit})
        QVERIFY2(p->exitCode() == 0, qPrintable(load.output[p]));
    // The console said in Russian what went wrong.
    QVERIFY2(load.output[&load.view].contains(QStringLiteral("Нет связи с сервером базы данных")),
             qPrintable(load.output[&load.view]));

    // Every ticket that came out of a printer stands for a visit that is stored, once; an exit
    // ticket for one that is settled. A customer who was told to ask the administrator may or may
    // not have a visit.
    const Day d = today(inst);
    const QStringList entered = linesOf(inst.file(QStringLiteral("printed-in.txt")));
    const QStringList left = linesOf(inst.file(QStringLiteral("printed-out.txt")));
    qInfo("entry tickets %lld, exit tickets %lld, visits stored %lld of %d",
          static_cast<long long>(entered.size()), static_cast<long long>(left.size()),
          static_cast<long long>(d.rows.size()), count);
    // The gates connected again by themselves: customers after the restart got their tickets.
    QVERIFY2(startedAt < count && entered.size() > stoppedAt + (count - startedAt) / 2,
             qPrintable(load.output[&load.entry]));
    for (const QString& phone : entered)
        QVERIFY2(d.rows.count(phone) == 1, qPrintable(phone));
    for (const QString& phone : left)
        QVERIFY2(d.settled.contains(phone), qPrintable(phone));
    QCOMPARE(QSet<QString>(left.begin(), left.end()).size(), left.size());
    for (const auto& [phone, rows] : d.rows)
        QVERIFY2(rows == 1, qPrintable(phone));
}

QTEST_MAIN(LoadTest)
#include "test_load.moc"
