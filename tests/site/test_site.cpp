// The wash's day without a window: the settings in force, start-up's steps and the services, each
// on a small installation of its own (a settings file and a database) with a fixed clock.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "gate/state.h"
#include "mock/fixedclock.h"
#include "print/keptforms.h"
#include "site/period.h"
#include "site/site.h"
#include "site/siteview.h"
#include "site/startup.h"
#include "store/backup.h"
#include "support/describevisit.h"
#include "support/rawsql.h"

using namespace lavena;

namespace {

// The fixed day that every test's clock, served visit and expected report name refer to. The tests
// compare against it instead of the real date, so results do not depend on when they run.
const QDate kToday(2026, 12, 12);

// A settings file and a database with the two example tariffs and four posts, in a folder of its own.
struct Wash {
    // Builds a complete installation in a new temporary folder. The settings file points at the
    // folder's database, and the database gets the schema, two tariffs and a settings snapshot.
    // Each test makes its own Wash, so nothing written by one test is seen by another.
    Wash() {
        // This entry is what site start-up reads to find its database. startUpFaults overwrites it
        // to point at a missing or empty file.
        SettingsFile(dir.path()).write_setting(QStringLiteral("db"), QStringLiteral("path"), db());
        Store store;
        store.open(db());
        store.createSchema();
        store.addTariff(QStringLiteral("Самообслуживание"), QStringLiteral("10"));
        store.addTariff(QStringLiteral("Мойка оператором"), QStringLiteral("15"));
        SettingsSnapshot snapshot;
        // Four posts is the figure the tests expect back as the site's post count. With one
        // self-service visit in service, the free self-service posts come to 4 − 1 = 3.
        snapshot.posts = 4;
        store.addSnapshot(snapshot);
    }
    // The database path inside the temporary folder. QTemporaryDir removes the folder and this
    // file with it when the Wash is destroyed.
    QString db() const { return dir.filePath(QStringLiteral("lavena.db")); }
    // A new SettingsFile on each call, so every read goes to the file as it is on disk at that
    // moment.
    SettingsFile file() const { return SettingsFile(dir.path()); }
    // The clock is handed over by pointer, so a site built from this environment sees every later
    // advance of wash.clock. The Wash must outlive that site.
    SiteEnvironment environment() {
        SiteEnvironment e;
        e.appDir = dir.path();
        e.clock = &clock;
        return e;
    }
    // A served visit of today, written by another program.
    void served(const QTime& in, const QTime& out, const QString& price, PostType post = SelfServicePost) {
        Store store;
        store.open(db());
        store.settleVisit(store.enterVisit(kToday, in, QStringLiteral("89160000000"), post, 1), kToday, out,
                          price);
    }

    // Declared before the clock so the folder exists for the constructor body. Everything in it
    // goes when the Wash is destroyed.
    QTemporaryDir dir;
    // Ten o'clock on the fixed day, later than every 9:xx visit the tests write. That keeps those
    // visits in the past of the site's "now".
    FixedClock clock{QDateTime(kToday, QTime(10, 0))};
};

// What start-up asks of a window, recorded instead of shown.
struct RecordingView : SiteView {
    void showError(const QString& text) override { errors << text; }
    void showMessage(const QString& text) override { messages << text; }
    // Returns whatever pictureProblem holds. While it is empty the pictures step has nothing to
    // report.
    QString showPictures() override { return pictureProblem; }
    // One entry per arming, so a start-up that arms twice would show up as a list of two.
    void openTerminalInTime(bool exitGate) override { openings << exitGate; }
    void picturesNamed() override {}

    QStringList errors;
    QStringList messages;
    QString pictureProblem;  // what showing the pictures comes to
    QList<bool> openings;    // the terminal openings armed: false at the entry, true at the exit
};

// The wash's site with its settings loaded and its database open.
struct OpenedSite {
    explicit OpenedSite(Wash& wash) : environment(wash.environment()), site(state, environment) {
        site.loadSettings();
        QString why;
        // opened is true only when openDatabase succeeds. The reason text is dropped here; tests
        // check opened before going on.
        opened = !site.openDatabase(&why);
    }
    AppState state;
    const SiteEnvironment environment;
    Site site;
    bool opened = false;
};

}  // namespace

// Each slot builds its own Wash and objects, so no state passes between slots. The *_data slots
// feed rows to the slot of the same name.
class SiteTest : public QObject {
    Q_OBJECT
private slots:
    void settingsLoad_data();
    void settingsLoad();
    void strayByteIsReplacedInItsLineOnly();
    void settingsEditedAreInForceAndSavedOnlyBySave();
    void settingsOfTheFileAloneAreReadAtTheMomentOfUse();
    void startUpRunsEveryStepItCan();
    void startUpFaults_data();
    void startUpFaults();
    void nowIsTheSameForTheWorkTabAndThePage();
    void nowNamesTheVisitWhosePriceCannotBeRead();
    void dailyCopyInTheBackgroundOnceADay();
    void phoneNumbersForgottenInTheBackground();
    void reportWrittenInTheBackgroundAndKeptWhenTheMailFails();
    void freedSpaceErasedOnceNoReaderHoldsIt();
    void aLongPeriodReadInPartsIsThePeriodReadWhole();
};

// Each row writes one value under a section and key, names the getter to read back, and gives the
// text expected in force. It also says whether load reports a problem. For example, "abc" as free
// minutes leaves 5 in force and reports it, while an empty value also leaves 5 but reports
// nothing.
void SiteTest::settingsLoad_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("inForce");
    QTest::addColumn<bool>("problem");
    QTest::newRow("free minutes") << "intime"
                                  << "text"
                                  << "7"
                                  << "freeMinutes"
                                  << "7" << false;
    QTest::newRow("free minutes no number") << "intime"
                                            << "text"
                                            << "abc"
                                            << "freeMinutes"
                                            << "5" << true;
    // A negative count of minutes is treated like a non-number: the same 5 stays in force and a
    // problem is reported.
    QTest::newRow("free minutes negative") << "intime"
                                           << "text"
                                           << "-30"
                                           << "freeMinutes"
                                           << "5" << true;
    QTest::newRow("free minutes absent") << "intime"
                                         << "text"
                                         << ""
                                         << "freeMinutes"
                                         << "5" << false;
    QTest::newRow("message time above range") << "timers"
                                              << "time1"
                                              << "250"
                                              << "messageSeconds"
                                              << "100" << true;
    QTest::newRow("open delay no number") << "timers"
                                          << "time2"
                                          << "x"
                                          << "openDelaySeconds"
                                          << "1" << true;
    // Spaces around a number in range are accepted without a problem.
    QTest::newRow("open delay in range") << "timers"
                                         << "time2"
                                         << " 100 "
                                         << "openDelaySeconds"
                                         << "100" << false;
    // A word other than the expected one leaves printing off without complaint.
    QTest::newRow("print other word") << "print"
                                      << "onoff"
                                      << "yes"
                                      << "printing"
                                      << "0" << false;
    // The certificate code is trimmed, while the close code in the next row keeps its spaces. The
    // two rows pin down that difference.
    QTest::newRow("certificate code trimmed") << "spravka"
                                              << "password2"
                                              << " 82 "
                                              << "certificateCode"
                                              << "82" << false;
    QTest::newRow("close code as written") << "login"
                                           << "password"
                                           << " 11 "
                                           << "closeCode"
                                           << " 11 " << false;
    QTest::newRow("offset") << "vert"
                            << "value"
                            << "-30"
                            << "offset"
                            << "-30" << false;
    QTest::newRow("old offset") << "oldvert"
                                << "value"
                                << "-12"
                                << "oldOffset"
                                << "-12" << false;
    // A hand-edited old offset that is no number: the default, and a line that says so.
    QTest::newRow("old offset no number") << "oldvert"
                                          << "value"
                                          << "abc"
                                          << "oldOffset"
                                          << "0" << true;
    // A number beyond the range the getter returns is refused like a non-number: the default 0
    // stands and a problem is reported.
    QTest::newRow("old offset too big") << "oldvert"
                                        << "value"
                                        << "99999999999"
                                        << "oldOffset"
                                        << "0" << true;
}

// The value is written before the SiteSettings object exists, so load sees it. The final check
// ties freeMinutes() to freeMinutesText() on every row, including those where the default stands.
void SiteTest::settingsLoad() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, setting);
    QFETCH(QString, inForce);
    QFETCH(bool, problem);
    Wash wash;
    // Adds one key to the file that Wash already wrote its database path into.
    wash.file().write_setting(section, key, value);
    SiteSettings s(wash.dir.path());
    QSignalSpy changed(&s, &SiteSettings::changed);
    const QStringList problems = s.load();
    QCOMPARE(changed.count(), 1);  // one signal for the whole file
    QCOMPARE(!problems.isEmpty(), problem);
    // Renders each getter as text under the row's setting name, so one comparison serves every
    // row. A setting name missing from this table would read back as an empty string.
    const QHash<QString, QString> values = {
        {QStringLiteral("freeMinutes"), s.freeMinutesText()},
        {QStringLiteral("messageSeconds"), QString::number(s.messageSeconds())},
        {QStringLiteral("openDelaySeconds"), QString::number(s.openDelaySeconds())},
        {QStringLiteral("printing"), s.printingEnabled() ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("certificateCode"), s.certificateCode()},
        {QStringLiteral("closeCode"), s.closeCode()},
        {QStringLiteral("offset"), QString::number(s.controlsOffsetField())},
        {QStringLiteral("oldOffset"), QString::number(s.oldControlsOffset())},
    };
    QCOMPARE(values.value(setting), inForce);
    QCOMPARE(QString::number(s.freeMinutes()), s.freeMinutesText());
}

// Appends a comment line holding a byte that is not valid UTF-8, followed by valid sections. The
// reported line number counts the lines Wash's database entry already occupies in the file.
void SiteTest::strayByteIsReplacedInItsLineOnly() {
    // A comment typed in another editor must not turn the tariffs' names into others (and every
    // wash into a free one): only its own line loses the byte, and the red line names it.
    Wash wash;
    QFile ini(wash.file().path());
    QVERIFY(ini.open(QIODevice::Append));
    ini.write("; r\xE9glages\n[tarifs]\n0=Самообслуживание\n[logo]\ntext=Мойка\n");
    ini.close();
    SiteSettings s(wash.dir.path());
    const QStringList problems = s.load();
    // Tariff names are read by a call of their own, after load, from the file's tarifs section.
    s.loadTariffNames();
    QCOMPARE(s.selfServiceTariffName(), QStringLiteral("Самообслуживание"));
    QCOMPARE(s.logoText(), QStringLiteral("Мойка"));
    // Exactly one problem is expected, so the lines after the bad one decoded unchanged.
    QCOMPARE(problems,
             QStringList{QStringLiteral("lavena.ini, строка 3: знаки не в UTF-8, заменены на «\uFFFD»")});
}

void SiteTest::settingsEditedAreInForceAndSavedOnlyBySave() {
    Wash wash;
    // Written before load, so 10 is the offset in force. Save later moves it to the old-offset
    // entry.
    wash.file().write_setting(QStringLiteral("vert"), QStringLiteral("value"), QStringLiteral("10"));
    SiteSettings s(wash.dir.path());
    s.load();
    QSignalSpy changed(&s, &SiteSettings::changed);
    s.setFreeMinutes(12);
    s.setFreeMinutes(12);  // no change, no signal
    s.setLogoText(QStringLiteral("Мойка «Лавена»"));
    // The second setFreeMinutes(12) sets the same value, so two signals are counted: the first
    // setFreeMinutes and the logo text.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(s.freeMinutesText(), QStringLiteral("12"));
    // Setters change only memory; the file gains the entry only once save runs.
    QVERIFY(wash.file().read_setting(QStringLiteral("intime"), QStringLiteral("text")).isEmpty());

    s.setControlsOffsetField(40);
    QSignalSpy saved(&s, &SiteSettings::saved);
    // Save writes every edited value. It also makes the field's offset the one in force and stores
    // the previous one, 10, as the old offset.
    s.save();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(wash.file().read_setting(QStringLiteral("intime"), QStringLiteral("text")),
             QStringLiteral("12"));
    QCOMPARE(wash.file().read_setting(QStringLiteral("logo"), QStringLiteral("text")),
             QStringLiteral("Мойка «Лавена»"));
    QCOMPARE(wash.file().read_setting(QStringLiteral("oldvert"), QStringLiteral("value")),
             QStringLiteral("10"));
    // The field's offset comes into force; the one before it is the old one.
    QCOMPARE(s.oldControlsOffset(), 10);
    QCOMPARE(s.controlsOffset(), 40);

    // What was saved is what the next start reads.
    SiteSettings next(wash.dir.path());
    next.load();
    QCOMPARE(next.freeMinutes(), 12);
    QCOMPARE(next.oldControlsOffset(), 10);
    QCOMPARE(next.controlsOffsetField(), 40);
}

// These settings are not taken at load but read from the file at each getter call, so an edit made
// while the program runs counts at once.
void SiteTest::settingsOfTheFileAloneAreReadAtTheMomentOfUse() {
    Wash wash;
    SiteSettings s(wash.dir.path());
    s.load();
    // With none of these entries in the file: alerts on, no database server, and 0 months, which
    // later tests treat as keeping numbers always.
    QVERIFY(s.alertsOn());
    QVERIFY(!s.databaseServer());
    QCOMPARE(s.phoneKeepMonths(), 0);
    // The owner edits the file while the program runs: counted without a restart.
    wash.file().write_setting(QStringLiteral("alerts"), QStringLiteral("onoff"), QStringLiteral("0"));
    wash.file().write_setting(QStringLiteral("mail"), QStringLiteral("server"),
                              QStringLiteral("mail.example.ru:2465"));
    s.setPhoneKeepMonths(6);
    QVERIFY(!s.alertsOn());
    QCOMPARE(s.mailServer(), QStringLiteral("mail.example.ru:2465"));
    QCOMPARE(s.phoneKeepMonths(), 6);
    // A port that is no number leaves the page's port empty instead of failing.
    wash.file().write_setting(QStringLiteral("web"), QStringLiteral("port"), QStringLiteral("no port"));
    QVERIFY(!s.page().port);
}

// Steps run in the order added. A throwing step is recorded with its exception text, and a step
// naming a failed step as its prerequisite is skipped. Traced: settings and database throw,
// tariffs waits on database and is skipped, clock runs, and outbox waits on clock and runs.
void SiteTest::startUpRunsEveryStepItCan() {
    QStringList ran;
    StartUp steps;
    steps.add(QStringLiteral("settings"), [&]() {
        ran << QStringLiteral("settings");
        throw std::runtime_error("bad value");
    });
    steps.add(QStringLiteral("database"), [&]() {
        ran << QStringLiteral("database");
        throw std::runtime_error("no file");
    });
    steps.add(QStringLiteral("tariffs"), [&]() { ran << QStringLiteral("tariffs"); },
              {QStringLiteral("database")});
    steps.add(QStringLiteral("clock"), [&]() { ran << QStringLiteral("clock"); });
    steps.add(QStringLiteral("outbox"), [&]() { ran << QStringLiteral("outbox"); },
              {QStringLiteral("clock")});
    QStringList failures;
    // The list ends with just the two throwing steps, so the callback receives the failed outcomes
    // only, each as name and message.
    steps.run([&failures](const StartUp::Outcome& o) { failures << o.name + QLatin1Char(':') + o.failure; });

    QCOMPARE(ran, (QStringList{QStringLiteral("settings"), QStringLiteral("database"),
                               QStringLiteral("clock"), QStringLiteral("outbox")}));
    QCOMPARE(failures,
             (QStringList{QStringLiteral("settings:bad value"), QStringLiteral("database:no file")}));
    QCOMPARE(steps.stateOf(QStringLiteral("tariffs")), StartUp::State::Skipped);
    QVERIFY(steps.done(QStringLiteral("outbox")));
}

// One row per fault. The columns say which error box, message, arming, timers, tariffs and
// red-line text start-up should produce. An empty text column means nothing of that kind is
// expected.
void SiteTest::startUpFaults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("gate");
    QTest::addColumn<QString>("errorBox");  // a part of the one error box shown; empty: none
    QTest::addColumn<bool>("optionsNotCorrect");
    QTest::addColumn<bool>("opens");       // the terminal's opening is armed
    QTest::addColumn<bool>("tariffs");     // the tariffs and the posts were read
    QTest::addColumn<QString>("redLine");  // a part of what the red line says; empty: nothing
    // Converts from UTF-8 because several expected texts are Cyrillic literals.
    const auto row = [](const char* fault, const char* gate, const char* errorBox, bool optionsNotCorrect,
                        bool opens, bool tariffs, const char* redLine) {
        QTest::newRow(fault) << QString::fromUtf8(fault) << QString::fromUtf8(gate)
                             << QString::fromUtf8(errorBox) << optionsNotCorrect << opens << tariffs
                             << QString::fromUtf8(redLine);
    };
    row("none", "in", "", false, true, true, "");
    row("setting out of range", "out", "", false, true, true, "[timers] time2 «250»");
    // With no database, nothing is armed and no tariffs are read, yet an error box appears and the
    // red line names the open failure.
    row("database cannot be opened", "in", "open database", false, false, false, "open database");
    // The database opens, so the terminal is armed, but reading the tariffs fails on the missing
    // table and the options message is shown.
    row("database without tables", "in", "", true, true, false, "no such table");
    // Tables a newer program wrote are refused, not changed: the terminal stays closed.
    row("tables of a newer program", "out", "более новой версией", false, false, true, "более новой версией");
    // A failed picture also brings the options message, while the tariffs are still read.
    row("picture not shown", "in", "", true, true, true, "entry.bmp не читается");
    row("tariff name unknown", "in", "", false, true, true, "«Нет такого» не найден");
    row("price not a number", "out", "", false, true, true, "дорого");
    // The server that cannot be reached is named in an error box. The gate still arms, tariffs are
    // not read, and the site waits for the server.
    row("no database server", "in", "127.0.0.1", false, true, false, "");
}

void SiteTest::startUpFaults() {
    // No single fault keeps the gate closed unless it leaves no database to take tickets into: the
    // other steps run, and staff are told what went wrong where they look.
    QFETCH(QString, fault);
    QFETCH(QString, gate);
    QFETCH(QString, errorBox);
    QFETCH(bool, optionsNotCorrect);
    QFETCH(bool, opens);
    QFETCH(bool, tariffs);
    QFETCH(QString, redLine);
    Wash wash;
    const SettingsFile ini = wash.file();
    // The names written here match the two tariffs Wash put in the database. Only the "tariff name
    // unknown" row breaks that match.
    ini.write_setting(QStringLiteral("tarifs"), QStringLiteral("0"), QStringLiteral("Самообслуживание"));
    ini.write_setting(QStringLiteral("tarifs"), QStringLiteral("1"), QStringLiteral("Мойка оператором"));
    RecordingView view;
    // Each branch plants exactly one fault before the Site exists, so start-up meets it on its
    // first run.
    if (fault == QLatin1String("setting out of range")) {
        ini.write_setting(QStringLiteral("timers"), QStringLiteral("time2"), QStringLiteral("250"));
    } else if (fault == QLatin1String("database cannot be opened")) {
        // A path inside folders that do not exist, so the database file cannot be created.
        ini.write_setting(QStringLiteral("db"), QStringLiteral("path"),
                          wash.dir.filePath(QStringLiteral("missing/dir/lavena.db")));
    } else if (fault == QLatin1String("database without tables")) {
        // A file in the folder where no schema was made, so it opens without tables.
        ini.write_setting(QStringLiteral("db"), QStringLiteral("path"),
                          wash.dir.filePath(QStringLiteral("empty.db")));
    } else if (fault == QLatin1String("tables of a newer program")) {
        // A schema-version row written straight into the database, which start-up refuses to work
        // with.
        test::rawSql(wash.db(), QStringLiteral("insert into tschema (fversion) values (99)"));
    } else if (fault == QLatin1String("picture not shown")) {
        view.pictureProblem = QStringLiteral("entry.bmp не читается");
    } else if (fault == QLatin1String("tariff name unknown")) {
        ini.write_setting(QStringLiteral("tarifs"), QStringLiteral("0"), QStringLiteral("Нет такого"));
    } else if (fault == QLatin1String("price not a number")) {
        // A served visit whose price text is no number; only the red line reports it.
        wash.served(QTime(9, 0), QTime(9, 20), QStringLiteral("дорого"));
    } else if (fault == QLatin1String("no database server")) {
        ini.write_setting(QStringLiteral("db"), QStringLiteral("server"), QStringLiteral("127.0.0.1:1"));
    }

    AppState state;
    SiteEnvironment environment = wash.environment();
    // The gate name, "in" or "out", is passed as the program's argument.
    environment.arguments = QStringList{gate};
    // Fetching the time throws in every row, and still the rows with an empty red line expect
    // nothing said.
    environment.fetchTime = [](const QString&, int) -> QDateTime {
        throw std::runtime_error("no time server");
    };
    Site site(state, environment);
    // Spies are made before startUp so the signals emitted during it are caught.
    QSignalSpy problems(&site, &Site::startUpProblems);
    QSignalSpy tariffList(&site, &Site::tariffsLoaded);
    site.startUp(view);

    if (errorBox.isEmpty()) {
        QVERIFY2(view.errors.isEmpty(), qPrintable(view.errors.join(u'|')));
    } else {
        QCOMPARE(view.errors.size(), 1);
        QVERIFY2(view.errors.first().contains(errorBox), qPrintable(view.errors.first()));
    }
    QCOMPARE(view.messages,
             optionsNotCorrect ? QStringList{QStringLiteral("Options is not correct")} : QStringList{});
    // When armed, there is exactly one opening: false at the entry gate, true at the exit gate.
    QCOMPARE(view.openings, opens ? QList<bool>{gate == QLatin1String("out")} : QList<bool>{});
    // The daily copy and the outbox are kept whatever else failed; the exit gate's report with them.
    QCOMPARE(site.findChild<QTimer*>(QStringLiteral("Timer_backup"))->isActive(), opens);
    QVERIFY(site.findChild<QTimer*>(QStringLiteral("Timer_outbox"))->isActive());
    QVERIFY(site.findChild<QTimer*>(QStringLiteral("Timer_alerts"))->isActive());
    // The report timer runs only at the exit gate, and only with the opening armed.
    QCOMPARE(site.findChild<QTimer*>(QStringLiteral("Timer_otchet"))->isActive(),
             opens && gate == QLatin1String("out"));
    QCOMPARE(tariffList.size(), tariffs ? 1 : 0);
    // The 4 comes from Wash's snapshot; 0 means the posts were never read.
    QCOMPARE(site.settings().posts(), tariffs ? 4 : 0);
    const CurrentTariffs current = site.currentTariffs();
    // Both current tariffs are set only when the tariffs were read and the settings name each of
    // them.
    QCOMPARE(current.selfService != 0 && current.operatorPost != 0,
             tariffs && fault != QLatin1String("tariff name unknown"));
    // startUpProblems is emitted once even when there is nothing to say. Its argument is a list of
    // texts, joined here for matching.
    QCOMPARE(problems.size(), 1);
    const QString said = problems.first().first().toStringList().join(QStringLiteral("; "));
    if (redLine.isEmpty())
        QVERIFY2(said.isEmpty(), qPrintable(said));
    else
        QVERIFY2(said.contains(redLine), qPrintable(said));
    // Only the row without a reachable server leaves the site waiting for it.
    QCOMPARE(site.server().awaited(), fault == QLatin1String("no database server"));
}

// Compares the figures kept up incrementally by this program's own tickets with figures read whole
// from the table. Two visits are served and two are open through other connections, and one more
// ticket is entered and settled by the site itself between refreshes.
void SiteTest::nowIsTheSameForTheWorkTabAndThePage() {
    Wash wash;
    OpenedSite opened(wash);
    QVERIFY(opened.opened);
    Site& site = opened.site;
    // Loads the four posts, so the figures count against 4.
    site.loadPosts();
    wash.served(QTime(9, 0), QTime(9, 10), QStringLiteral("10"));
    wash.served(QTime(9, 5), QTime(9, 35), QStringLiteral("1.5"), OperatorPost);
    site.store().enterVisit(kToday, QTime(9, 40), QStringLiteral("89161111111"), SelfServicePost, 1);
    site.store().enterVisit(kToday, QTime(9, 41), QStringLiteral("89162222222"), OperatorPost, 2);

    // The work tab's figures, kept up with this program's own tickets, and the page's, read whole.
    NowFigures kept = site.now().refresh();
    const qint64 id =
        site.store().enterVisit(kToday, QTime(9, 50), QStringLiteral("89163333333"), SelfServicePost, 1);
    site.store().settleVisit(id, kToday, QTime(9, 58), QStringLiteral("10"));
    kept = site.now().refresh();
    // A static read of the whole table at the clock's time, independent of the site's kept state.
    const NowFigures read = NowService::read(site.store(), site.settings().posts(), wash.clock.now());

    for (const NowFigures* f : {static_cast<const NowFigures*>(&kept), &read}) {
        QCOMPARE(f->posts, 4);
        QCOMPARE(f->inService.selfService, 1);
        // The two open visits are one per post type, so each type has one in service.
        QCOMPARE(f->inService.operatorPost, 1);
        QCOMPARE(f->selfServiceFree, 3);
        QVERIFY(f->postsFree);
        QCOMPARE(f->cashTotal->toText(QLocale::c()), QStringLiteral("225"));  // 10×10 + 30×1.5 + 8×10
        QCOMPARE(f->paid.visits, 3);
    }
    QCOMPARE(kept.cashTotal, read.cashTotal);
    QCOMPARE(kept.paid.text(), read.paid.text());
    // Three served visits, including the one settled by the site after its first refresh.
    QCOMPARE(site.now().lists().served()->size(), 3);
}

// One visit's price is no number. The cash total is left empty instead of being wrong, and the
// figures name that price and its visit.
void SiteTest::nowNamesTheVisitWhosePriceCannotBeRead() {
    Wash wash;
    wash.served(QTime(9, 0), QTime(9, 10), QStringLiteral("10"));
    wash.served(QTime(9, 5), QTime(9, 35), QStringLiteral("дорого"));
    Store store;
    store.open(wash.db());
    const NowFigures f = NowService::read(store, 4, wash.clock.now());
    QVERIFY(!f.cashTotal);
    QCOMPARE(f.badPrice, QStringLiteral("дорого"));
    // The bad price belongs to the second visit written into the new database, whose id is
    // expected to be 2.
    QCOMPARE(f.badPriceVisit, 2);
    QVERIFY(badPriceText(f).contains(QStringLiteral("визита 2")));
    QCOMPARE(f.selfServiceFree, 4);  // the rest of the figures stand
}

// Copies run in the background, one at a time and one per day. A call while copying, or after the
// day already has its copy, starts nothing.
void SiteTest::dailyCopyInTheBackgroundOnceADay() {
    Wash wash;
    Store store;
    store.open(wash.db());
    DailyCopies copies(store, wash.clock);
    QSignalSpy finished(&copies, &DailyCopies::finished);
    copies.makeTodaysCopy();
    QVERIFY(copies.copying());
    copies.makeTodaysCopy();  // one at a time
    QTRY_COMPARE(finished.count(), 1);
    // An empty text means the copy succeeded.
    QCOMPARE(finished.first().first().toString(), QString());
    copies.makeTodaysCopy();  // the day has its copy: none begins
    QVERIFY(!copies.copying());
    QCOMPARE(finished.count(), 1);
    QVERIFY(hasBackupOn(backupFolderOf(wash.db()), kToday));
    // One file matching the copy pattern, so the second call during copying made none of its own.
    QCOMPARE(QDir(backupFolderOf(wash.db())).entryList({QStringLiteral("lavena-*.db")}).size(), 1);

    // A copy that cannot be made says why, and the next call tries again.
    wash.clock.advance(24 * 3600);
    QVERIFY(QDir(backupFolderOf(wash.db())).removeRecursively());
    QVERIFY(QFile(wash.db()).copy(backupFolderOf(wash.db())));  // a file where the folder should be
    copies.makeTodaysCopy();
    QTRY_COMPARE(finished.count(), 2);
    // The failure reaches finished as a non-empty reason, and the next call is free to try again.
    QVERIFY(!finished.last().first().toString().isEmpty());
}

// Writes more old visits than one batch holds, all with one phone, plus a visit on the fixed day
// with the same phone. This checks forgetting across batches and that a current visit keeps the
// number.
void SiteTest::phoneNumbersForgottenInTheBackground() {
    Wash wash;
    {
        Store store;
        store.open(wash.db());
        // Seven months back, beyond the six months of keeping set later.
        const QDate longAgo = kToday.addMonths(-7);
        for (int i = 0; i < PhoneRetention::kBatch + 10; ++i)
            store.settleVisit(
                store.enterVisit(longAgo, QTime(9, 0), QStringLiteral("89160000001"), SelfServicePost, 1),
                longAgo, QTime(9, 10), QStringLiteral("10"));
        store.enterVisit(kToday, QTime(9, 0), QStringLiteral("89160000001"), SelfServicePost, 1);
    }
    // Tickets kept as files for want of a printer: two from long ago (one written before the index
    // of their numbers was), one of this week.
    const QDir kept(wash.dir.filePath(QStringLiteral("print")));
    QVERIFY(kept.mkpath(QStringLiteral(".")));
    const QStringList oldTickets = {QStringLiteral("entry-ticket-20260512-090000.pdf"),
                                    QStringLiteral("exit-ticket-20260512-091000.pdf")};
    const QString recent = QStringLiteral("exit-ticket-20261210-091000.pdf");
    for (const QString& name : oldTickets + QStringList{recent}) {
        QFile f(kept.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Only the second old ticket and the recent one are noted under the number. The first old
    // ticket stands for a file written before that index existed.
    noteKeptFormHolder(kept.path(), oldTickets.at(1), QStringLiteral("89160000001"));
    noteKeptFormHolder(kept.path(), recent, QStringLiteral("89160000001"));
    SiteSettings settings(wash.dir.path());
    Store store;
    store.open(wash.db());
    PhoneRetention phones(store, settings, wash.clock, kept.path());
    phones.forgetOld();  // numbers kept always: nothing
    QVERIFY(!phones.forgetting());

    settings.setPhoneKeepMonths(6);
    QSignalSpy finished(&phones, &PhoneRetention::finished);
    phones.forgetOld();
    QVERIFY(phones.forgetting());
    // Forgetting runs in the background; this waits up to 20 seconds for it to end.
    QTRY_VERIFY_WITH_TIMEOUT(!phones.forgetting(), 20000);
    // finished carries the count of visits whose number was forgotten: every old visit, and not
    // the one of the fixed day.
    QCOMPARE(finished.first().at(0).toLongLong(), PhoneRetention::kBatch + 10);
    QCOMPARE(store.visitsOfPhone(QStringLiteral("89160000001")).size(), 1);  // today's visit keeps it
    // Both old ticket files are gone, noted or not, while this week's stays.
    QCOMPARE(kept.entryList({QStringLiteral("*.pdf")}), QStringList{recent});
    QCOMPARE(eraseKeptFormsOf(kept.path(), QStringLiteral("89160000001")),
             1);         // the index kept the recent one
    phones.forgetOld();  // once a day
    QVERIFY(!phones.forgetting());
}

// Writes the day's report to a file, then fails to mail it through a server the test expects not
// to answer. The report is kept waiting.
void SiteTest::reportWrittenInTheBackgroundAndKeptWhenTheMailFails() {
    Wash wash;
    wash.served(QTime(9, 0), QTime(9, 10), QStringLiteral("10"));
    wash.file().write_setting(QStringLiteral("mail"), QStringLiteral("server"),
                              QStringLiteral("127.0.0.1:1"));
    // The mail server entry is written before load, and the account is set in memory afterwards.
    SiteSettings settings(wash.dir.path());
    settings.load();
    settings.setMailAccount({QStringLiteral("wash@example.ru"), QString(), QStringLiteral("secret"),
                             QStringLiteral("owner@example.ru")});
    Store store;
    store.open(wash.db());
    ReportMailing mailing(store, settings, wash.clock, wash.dir.path());
    QSignalSpy status(&mailing, &ReportMailing::statusChanged);
    mailing.mailCurrentDayReport();
    // The first status is emitted at once, before the background work ends.
    QCOMPARE(status.first().first().toString(), QStringLiteral("Отправка…"));
    QVERIFY(mailing.mailing());
    QTRY_VERIFY_WITH_TIMEOUT(!mailing.mailing(), 20000);
    // The report file is named after the fixed day and lands in the folder given to the mailing.
    QVERIFY(QFile::exists(wash.dir.filePath(QStringLiteral("12_12_2026_oper.csv"))));
    QVERIFY2(status.last().first().toString().startsWith(QStringLiteral("Не отправлено: ")),
             qPrintable(status.last().first().toString()));
    // The unsent report stays in the waiting list.
    QCOMPARE(mailing.waiting().size(), 1);

    // A report that cannot be written is not sent; the line says why.
    ReportMailing nowhere(store, settings, wash.clock, wash.dir.filePath(QStringLiteral("no/such/folder")));
    QSignalSpy said(&nowhere, &ReportMailing::statusChanged);
    nowhere.mailPreviousDayReport();
    QTRY_VERIFY(!nowhere.mailing());
    QCOMPARE(said.last().first().toString(), QStringLiteral("Не отправлено: отчёт не записан"));
    QVERIFY(nowhere.waiting().isEmpty());
}

// Another connection holds an open read transaction, so SQLite cannot reset the write-ahead log
// that still holds the forgotten number. The site retries by timer and empties the log once that
// reader ends.
void SiteTest::freedSpaceErasedOnceNoReaderHoldsIt() {
    // A number forgotten while the other gate's program reads: the log of earlier page versions
    // (which still holds the number) is emptied as soon as that reader lets go, not at a clean stop.
    Wash wash;
    wash.served(QTime(9, 0), QTime(9, 10), QStringLiteral("10"));
    OpenedSite opened(wash);
    QVERIFY(opened.opened);
    Site& site = opened.site;
    const QString wal = wash.db() + QStringLiteral("-wal");
    {
        QSqlDatabase other =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other gate"));
        other.setDatabaseName(wash.db());
        // A short busy timeout, so this connection does not block long on the site's locks.
        other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=100"));
        QVERIFY(other.open());
        // The transaction and the step onto the first row keep a read snapshot open. That snapshot
        // is what pins the write-ahead log.
        QVERIFY(other.transaction());
        QSqlQuery reading(other);
        QVERIFY(reading.exec(QStringLiteral("select * from tqueue")));
        QVERIFY(reading.next());

        // The forgetting is written inside a transaction, so it lands in the write-ahead log that
        // the reader keeps from being reset.
        site.store().inTransaction([&site]() { site.store().forgetPhone(QStringLiteral("89160000000")); });
        site.eraseFreedSpace();  // in the background: the checkpoint waits for the reader a while
        auto* retry = site.findChild<QTimer*>(QStringLiteral("Timer_erase"));
        QVERIFY(retry);
        // The retry timer starts once the background attempt gives up while the reader still holds
        // on.
        QTRY_VERIFY_WITH_TIMEOUT(retry->isActive(), 20000);
        QVERIFY(site.freedSpaceLeft());
        QVERIFY(QFileInfo(wal).size() > 0);

        reading.finish();
        other.commit();
        other.close();
        // Fires the retry at once instead of waiting out the timer's interval.
        QMetaObject::invokeMethod(retry, "timeout", Qt::DirectConnection);
        QTRY_VERIFY_WITH_TIMEOUT(!site.freedSpaceLeft(), 20000);
        // A size of zero means the log was truncated, not merely checkpointed.
        QCOMPARE(QFileInfo(wal).size(), 0);
    }
    // Removed after the block, once the QSqlDatabase handle and query have gone out of scope.
    QSqlDatabase::removeDatabase(QStringLiteral("other gate"));
}

void SiteTest::aLongPeriodReadInPartsIsThePeriodReadWhole() {
    // Keys far apart, as a year of visits has them: the year is read in parts of its keys (many of
    // them empty here) by two readers at once, each part counting its own total, posts, charts and
    // what its tickets charged, and joined; a month of that table is read in one part. Both give
    // what the test's own SQL says of the same rows.
    const QLocale before;
    // A Russian locale writes prices with a decimal comma, as the rows below do. The scope guard
    // puts the previous default back even when a comparison fails.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));  // prices with a comma, as at a wash
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    Wash wash;
    struct Row {
        qint64 id;
        const char* out;
        const char* timeIn;
        const char* timeOut;
        int post;
        const char* price;
    };
    // Keys are spread far apart. One visit crosses midnight, one has an empty price, and the last
    // lies past the year. The year therefore holds six visits and the July period two, keys 60001
    // and 90000.
    const Row rows[] = {
        {1, "2026-01-01", "08:00:00", "08:30:00", 0, "10"},
        {20000, "2026-03-01", "09:10:00", "09:55:00", 1, "12,5"},
        {60000, "2026-06-30", "23:50:00", "00:10:00", 0, "10"},
        {60001, "2026-07-01", "10:00:00", "10:07:00", 1, "7"},
        {90000, "2026-07-01", "11:00:00", "11:20:00", 0, ""},
        {99999, "2026-12-31", "19:00:00", "19:31:00", 0, "12,5"},
        {120000, "2027-01-05", "12:00:00", "12:10:00", 0, "10"},
    };
    for (const Row& r : rows) {
        test::rawSql(wash.db(),
                     QStringLiteral("insert into tqueue (_id,fdate_in,ftime_in,fdate_out,ftime_out,"
                                    "fphonenumber,fposttype,ftarif,fcena) values "
                                    "(%1,'%2','%3','%2','%4','8916%1',%5,1,'%6')")
                         .arg(r.id)
                         .arg(QString::fromLatin1(r.out), QString::fromLatin1(r.timeIn),
                              QString::fromLatin1(r.timeOut))
                         .arg(r.post)
                         .arg(QString::fromUtf8(r.price)));
    }
    // What the tickets charged: visits in both halves of the keys, one with a bonus, one outside the
    // period, one visit with none.
    for (const char* charge :
         {"(1,5,null,null,'120')", "(20000,15,'minutes',10,'17.5')", "(60001,5,null,null,'0')",
          "(99999,5,null,null,'260.0001')", "(120000,5,null,null,'90')"}) {
        test::rawSql(wash.db(),
                     QStringLiteral("insert into tcharge (visit_id,free_min,bonus_kind,bonus,amount) "
                                    "values ") +
                         QString::fromLatin1(charge));
    }

    // The figures as the test's own SQL gives them, each one text: amounts in ten-thousandths of a
    // rouble, minutes whole from the two times (a visit over midnight counts the hours between
    // them, as the period view has always counted it), an empty price counting nothing.
    test::RawConnection sql(wash.db());
    // Whole minutes times price in ten-thousandths. Over the year: 30×10 + 45×12.5 + 1420×10 + 7×7
    // + 0 + 31×12.5 = 2719 roubles, that is 27190000 units. The midnight visit counts 1420
    // minutes, the gap between its two times.
    const QString minutesTimesPrice = QStringLiteral(
        "abs(strftime('%s', ftime_out) - strftime('%s', ftime_in)) / 60 * "
        "cast(round(cast(replace(fcena, ',', '.') as real) * 10000) as integer)");
    // Joins the query's lines with newlines, so whole lists compare as one text, ordered as the
    // query orders them.
    const auto lines = [&sql](const QString& select) {
        return sql.value(QStringLiteral("select group_concat(line, char(10)) from (%1)").arg(select));
    };
    struct Period {
        QDate first, last;
        int cars;
    };
    // The whole year, read in key parts, and July, read in one part.
    for (const auto& [first, last, cars] : {Period{QDate(2026, 1, 1), QDate(2026, 12, 31), 6},
                                            Period{QDate(2026, 7, 1), QDate(2026, 7, 31), 2}}) {
        const QString within = QStringLiteral("fdate_out between '%1' and '%2'")
                                   .arg(first.toString(Qt::ISODate), last.toString(Qt::ISODate));
        PeriodView view = readPeriod(StoreAddress{wash.db(), std::nullopt}, first, last);
        QVERIFY2(view.failure.isEmpty(), qPrintable(view.failure));
        Store store;
        store.open(wash.db());
        // The year is split into key parts by two readers, while July gives no parts and is read
        // whole.
        QCOMPARE(store.keyPartsOfPeriod(first, last, 2).empty(), first.month() != 1);  // the year in parts

        QCOMPARE(view.rows.size(), qsizetype(cars));
        QStringList shown;
        for (qsizetype i = 0; i < view.rows.size(); ++i)
            shown << test::describe(view.rows.at(i));
        // Each row as the period view holds it must match the text the query builds from the same
        // row, in key order.
        QCOMPARE(shown.join(QLatin1Char('\n')),
                 lines(QStringLiteral("select '#' || _id || ' in ' || fdate_in || ' ' || ftime_in || ' out ' "
                                      "|| fdate_out || ' ' || ftime_out || ' phone ''' || fphonenumber || "
                                      "''' post ' || fposttype || ' tariff ' || ftarif || ' price ' || "
                                      "coalesce('''' || fcena || '''', 'null') line from tqueue where %1 "
                                      "order by _id")
                           .arg(within)));

        const QString total =
            sql.value(QStringLiteral("select sum(%1) from tqueue where %2").arg(minutesTimesPrice, within));
        QCOMPARE(QString::number(view.takings.total().units()), total);
        QCOMPARE(QString::number(view.charts.total.units()), total);
        QCOMPARE(view.charts.cars, qsizetype(cars));
        const BarChart& takings = view.charts.takingsPerDay;
        // One bar per day, both ends included: 365 for the year and 31 for July.
        QCOMPARE(qint64(takings.values.size()), first.daysTo(last) + 1);
        QStringList perDay;
        for (qsizetype d = 0; d < takings.values.size(); ++d) {
            if (takings.values.at(d) != 0)
                perDay << QStringLiteral("%1=%2")
                              .arg(first.addDays(d).toString(Qt::ISODate))
                              .arg(qRound64(takings.values.at(d) * 10000));
        }
        QCOMPARE(perDay.join(QLatin1Char('\n')),
                 lines(QStringLiteral("select fdate_out || '=' || sum(%1) line from tqueue where %2 group by "
                                      "fdate_out having sum(%1) <> 0 order by fdate_out")
                           .arg(minutesTimesPrice, within)));
        const BarChart& carsPerHour = view.charts.carsPerHour;
        QStringList perHour;
        for (qsizetype hour = 0; hour < carsPerHour.values.size(); ++hour) {
            if (carsPerHour.values.at(hour) != 0)
                perHour << QStringLiteral("%1=%2").arg(hour).arg(carsPerHour.values.at(hour));
        }
        QCOMPARE(
            perHour.join(QLatin1Char('\n')),
            lines(QStringLiteral("select cast(substr(ftime_in, 1, 2) as integer) || '=' || count(*) line "
                                 "from tqueue where %1 group by substr(ftime_in, 1, 2) order by "
                                 "substr(ftime_in, 1, 2)")
                      .arg(within)));
        // Self-service and operator posts. The year gives 4 and 2, July 1 and 1.
        QCOMPARE(
            QStringLiteral("%1 %2").arg(view.posts.selfService).arg(view.posts.operatorPost),
            sql.value(QStringLiteral("select sum(fposttype = 0) || ' ' || sum(fposttype = 1) from tqueue "
                                     "where %1")
                          .arg(within)));
        // What the tickets charged: the sum, the visits with a charge, those given a bonus, all visits.
        QCOMPARE(QStringLiteral("%1 %2 %3 %4")
                     .arg(view.paid.paid.units())
                     .arg(view.paid.known)
                     .arg(view.paid.bonuses)
                     .arg(view.paid.visits),
                 sql.value(QStringLiteral("select coalesce(sum(cast(round(cast(c.amount as real) * 10000) as "
                                          "integer)), 0) || ' ' || count(c.visit_id) || ' ' || "
                                          "count(c.bonus_kind) || ' ' || count(*) from tqueue q left join "
                                          "tcharge c on c.visit_id = q._id where q.%1")
                               .arg(within)));
        QVERIFY(view.paidFailure.isEmpty());
    }
}

// Creates the application object and runs every slot of SiteTest. The moc include below supplies
// the meta-object code the Q_OBJECT class in this file needs.
QTEST_MAIN(SiteTest)
#include "test_site.moc"
