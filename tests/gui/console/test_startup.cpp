// Start-up of the whole program in a temporary installation: what the console shows afterwards,
// which failures are reported and how, and what the command line arms.

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "gui/terminal/gateterminal.h"
#include "gui/widgets/spinfield.h"
#include "gui/widgets/textgrid.h"
#include "io/outbox.h"
#include "io/timeprotocol.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/rawsql.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::fire;
using lavena::test::Installation;

namespace {

// Runs a statement against the installation's database before the program starts.
void sql(const Installation& inst, const QString& statement) {
    // rawSql works on the database file at dbPath() directly, not through the program. It only
    // affects a program that inst.start() opens afterwards.
    test::rawSql(inst.dbPath(), statement);
}

// Collects one column of the tariff grid "ncgrd3", top row first, as one string per row. For the
// fixture, column 1 gives the two tariff descriptions and column 2 gives "1" and "2". The grid is
// looked up again on each pass, and rows() is read on each pass too.
QStringList tariffColumn(const OperatorConsole& c, int column) {
    QStringList out;
    for (int r = 0; r < child<TextGrid>(&c, "ncgrd3")->rows(); ++r)
        out << child<TextGrid>(&c, "ncgrd3")->cell(column, r);
    return out;
}

}  // namespace

// Each slot builds its own Installation, so no state carries from one test to the next. A slot
// ending in _data feeds rows to the slot of the same name, which reads them with QFETCH and runs
// once per row.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void newInstallationStartsClean();
    void commandLine_data();
    void commandLine();
    void settingsKeys_data();
    void settingsKeys();
    void missingSettingsFile();
    void brokenPicturesStillLoadTariffsAndPosts_data();
    void brokenPicturesStillLoadTariffsAndPosts();
    void postsCountWithoutRow();
    void tariffResolution_data();
    void tariffResolution();
    void databaseWithoutTablesEndsTheGuardedBlock();
    void unusableDatabaseEndsStartUpBeforeCommandLine();
    void unusableSettingTakesTheDefault_data();
    void unusableSettingTakesTheDefault();
    void databaseCopiedOnceADay();
    void anUnusableDatabasePathIsSaid_data();
    void anUnusableDatabasePathIsSaid();
    void aFailingStepLeavesTheOthersDone_data();
    void aFailingStepLeavesTheOthersDone();
};

// Starts a fixture installation with no command-line arguments and checks everything the console
// shows. No dialog may appear.
void StartupTest::newInstallationStartsClean() {
    Installation inst;
    // The clock is pinned before start() so that both date pickers can be compared with that exact
    // day.
    inst.clock.set(QDateTime(QDate(2026, 3, 4), QTime(8, 20)));
    auto program = inst.start();
    const OperatorConsole& c = *program->console();

    // The messages are joined with '|' so that a failure prints every one of them, not just the
    // first.
    QVERIFY2(inst.dialogs.messages.isEmpty(), qPrintable(inst.dialogs.messages.join(u'|')));
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QCOMPARE(c.objectName(), QStringLiteral("aForm1"));
    QCOMPARE(child<QTabWidget>(&c, "pgc1")->currentIndex(), 0);
    QCOMPARE(child<QTabWidget>(&c, "pgc1")->tabText(0), QStringLiteral("Работа"));
    QCOMPARE(child<QTabWidget>(&c, "pgc1")->tabText(1), QStringLiteral("Настройки"));
    QCOMPARE(child<QTabWidget>(&c, "pgc1")->tabText(2), QStringLiteral("Отчеты"));
    // The title must end in four dot-separated numbers after two spaces. The next check then pins
    // that part to versionText() exactly.
    QVERIFY(QRegularExpression(QStringLiteral("^ Управление терминалом  \\d+\\.\\d+\\.\\d+\\.\\d+$"))
                .match(c.windowTitle())
                .hasMatch());
    QCOMPARE(c.windowTitle(), QStringLiteral(" Управление терминалом  ") + OperatorConsole::versionText());
    QCOMPARE(child<QPushButton>(&c, "SCButton4")->toolTip(), QStringLiteral("Do not change on work time!!"));
    QCOMPARE(child<QDateEdit>(&c, "dtp1")->date(), QDate(2026, 3, 4));
    QCOMPARE(child<QDateEdit>(&c, "dtp2")->date(), QDate(2026, 3, 4));

    QCOMPARE(child<QLineEdit>(&c, "SCFrameEdit3")->text(), inst.dbPath());
    // picture(false) is the entry picture and picture(true) the exit picture. Both point at files
    // inside the installation folder.
    QCOMPARE(program->site().settings().picture(false), inst.file(QStringLiteral("entry.bmp")));
    QCOMPARE(program->site().settings().picture(true), inst.file(QStringLiteral("exit.bmp")));
    // Each preview holds its picture at the size it shows it, not at the screen's.
    for (const char* name : {"img1", "img2"}) {
        const QLabel* preview = child<QLabel>(&c, name);
        QVERIFY(!preview->pixmap().isNull());
        // deviceIndependentSize divides by the pixmap's device pixel ratio. On a 2x screen, a
        // 200×100 logical preview holds a 400×200 pixmap that still compares equal to the label's
        // contents rectangle.
        QCOMPARE(preview->pixmap().deviceIndependentSize().toSize(), preview->contentsRect().size());
    }
    // The 4 comes from tsystem's fkolposts. postsCountWithoutRow shows that nulling it gives 0.
    QCOMPARE(child<SpinField>(&c, "se_posts")->value(), 4);
    QCOMPARE(tariffColumn(c, 1),
             (QStringList{QStringLiteral("Самообслуживание"), QStringLiteral("Мойка оператором")}));
    QCOMPARE(tariffColumn(c, 0), (QStringList{QStringLiteral("10"), QStringLiteral("15")}));
    // The ids in column 2 line up with the two tariff ids checked next: self-service 1 and
    // operator 2.
    QCOMPARE(tariffColumn(c, 2), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    QCOMPARE(program->site().settings().selfServiceTariffId(), 1);
    QCOMPARE(program->site().settings().operatorTariffId(), 2);

    // Both auto-open timers take the terminal delay; nothing is armed without a parameter.
    QCOMPARE(child<SpinField>(&c, "se_time2")->value(), 3);
    // The delay of 3 in se_time2 is in seconds, so each auto-open timer gets 3 × 1000 = 3000 ms.
    QCOMPARE(child<QTimer>(&c, "Timer1")->interval(), 3000);
    QCOMPARE(child<QTimer>(&c, "Timer2")->interval(), 3000);
    // 30 × 60 × 1000 = 1,800,000 ms, which is half an hour.
    QCOMPARE(child<QTimer>(&c, "Timer_otchet")->interval(), 30 * 60 * 1000);
    // With an empty argument list, start-up arms neither gate timer nor the report timer.
    QVERIFY(!child<QTimer>(&c, "Timer1")->isActive() && !child<QTimer>(&c, "Timer2")->isActive() &&
            !child<QTimer>(&c, "Timer_otchet")->isActive());

    // The other five windows exist, hidden.
    QCOMPARE(program->terminal()->objectName(), QStringLiteral("Form2"));
    // The terminal is built during start-up but stays hidden until an opening timer fires, as
    // aFailingStepLeavesTheOthersDone shows.
    QVERIFY(!program->terminal()->isVisible());
    // Each of the four remaining windows must be non-null.
    QVERIFY(program->entryTicket() && program->periodCertificate() && program->periodTape() &&
            program->exitTicket());
}

// Only the first argument counts. It is compared after trimming blanks, case-sensitively and as a
// whole word. "in" arms Timer1, and "out" arms both Timer2 and Timer_otchet.
void StartupTest::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("entry");
    QTest::addColumn<bool>("exit");
    QTest::newRow("none") << QStringList{} << false << false;
    QTest::newRow("in") << QStringList{QStringLiteral("in")} << true << false;
    QTest::newRow("out arms the exit and the report") << QStringList{QStringLiteral("out")} << false << true;
    QTest::newRow("blanks around") << QStringList{QStringLiteral("  in\t")} << true << false;
    // "IN" arms nothing, so the comparison does not fold letter case.
    QTest::newRow("capitals") << QStringList{QStringLiteral("IN")} << false << false;
    QTest::newRow("other word") << QStringList{QStringLiteral("inn")} << false << false;
    // An unknown first word arms nothing, even when "in" follows it.
    QTest::newRow("second parameter only")
        << QStringList{QStringLiteral("x"), QStringLiteral("in")} << false << false;
    // When "out" comes first it wins, and the later "in" is ignored.
    QTest::newRow("first wins") << QStringList{QStringLiteral("out"), QStringLiteral("in")} << false << true;
}

// Timer_otchet must follow the exit flag exactly, just as Timer2 does.
void StartupTest::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, entry);
    QFETCH(bool, exit);
    Installation inst;
    auto program = inst.start(arguments);
    const OperatorConsole& c = *program->console();
    QCOMPARE(child<QTimer>(&c, "Timer1")->isActive(), entry);
    QCOMPARE(child<QTimer>(&c, "Timer2")->isActive(), exit);
    QCOMPARE(child<QTimer>(&c, "Timer_otchet")->isActive(), exit);
}

// Each row names one ini section and key, the raw value written there, the console control that
// shows it, and the text that control must show. Rows named "absent" pass a null QString as the
// value.
void StartupTest::settingsKeys_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");

    // Names, sections, keys and controls are plain Latin-1 literals. Value and shown stay QString
    // so that Cyrillic and generated strings pass through unchanged.
    const auto row = [](const char* name, const char* section, const char* key, const QString& value,
                        const char* control, const QString& shown) {
        QTest::newRow(name) << QString::fromLatin1(section) << QString::fromLatin1(key) << value
                            << QString::fromLatin1(control) << shown;
    };
    // Two leading spaces plus a trailing space and tab. Trimming leaves "82".
    const QString s = QStringLiteral("  82 \t");
    row("certificate code trimmed", "spravka", "password2", s, "e_password2", QStringLiteral("82"));
    row("certificate code absent keeps default", "spravka", "password2", QString(), "e_password2",
        QStringLiteral("82468135"));
    // The close code is shown as written, spaces included, unlike the certificate code above it.
    row("close code not trimmed", "login", "password", QStringLiteral(" 11 "), "e_password",
        QStringLiteral(" 11 "));
    row("close code absent keeps default", "login", "password", QString(), "e_password",
        QStringLiteral("836152947"));
    row("report code", "otchet", "password3", QStringLiteral("7"), "e_password3", QStringLiteral("7"));
    row("mailbox trimmed", "mail", "mail", QStringLiteral(" a@b.ru "), "e_mail", QStringLiteral("a@b.ru"));
    row("mail login trimmed", "mail", "login", QStringLiteral(" me "), "e_mail_login", QStringLiteral("me"));
    row("mail password trimmed", "mail", "password", QStringLiteral(" p=1 "), "e_mail_password",
        QStringLiteral("p=1"));
    row("recipients not trimmed", "mail", "res", QStringLiteral(" a@b.ru, c@d.ru "), "e_res",
        QStringLiteral(" a@b.ru, c@d.ru "));
    row("logo not trimmed", "logo", "text", QStringLiteral(" Мойка «Лавена» "), "e_logo",
        QStringLiteral(" Мойка «Лавена» "));
    // A 3000-character logo is cut to its first 2047 characters.
    row("logo cut at 2047", "logo", "text", QString(3000, u'x'), "e_logo", QString(2047, u'x'));
    row("free minutes absent give 5", "intime", "text", QString(), "se_intime", QStringLiteral("5"));
    // Free minutes accept 0 up to a whole day of 24 × 60 = 1440. Anything outside that, or not a
    // number, shows the default 5.
    row("free minutes zero", "intime", "text", QStringLiteral("0"), "se_intime", QStringLiteral("0"));
    // Free minutes that are no number of minutes of a day take the default (the red line says so):
    // below 0 they would charge for minutes never spent.
    row("free minutes not a number", "intime", "text", QStringLiteral("abc"), "se_intime",
        QStringLiteral("5"));
    row("free minutes negative", "intime", "text", QStringLiteral("-30"), "se_intime", QStringLiteral("5"));
    row("free minutes a whole day", "intime", "text", QStringLiteral("1440"), "se_intime",
        QStringLiteral("1440"));
    row("free minutes beyond a day", "intime", "text", QStringLiteral("1441"), "se_intime",
        QStringLiteral("5"));
    row("print 1 ticks", "print", "onoff", QStringLiteral("1"), "cb_print", QStringLiteral("1"));
    row("print 0 clears", "print", "onoff", QStringLiteral("0"), "cb_print", QStringLiteral("0"));
    row("print other word clears", "print", "onoff", QStringLiteral("yes"), "cb_print", QStringLiteral("0"));
    row("print absent stays cleared", "print", "onoff", QString(), "cb_print", QStringLiteral("0"));
    // time1 of 250 is shown as 100, and 0 is shown as 1.
    row("message time above range", "timers", "time1", QStringLiteral("250"), "se_time1",
        QStringLiteral("100"));
    row("message time zero", "timers", "time1", QStringLiteral("0"), "se_time1", QStringLiteral("1"));
    row("open delay not a number", "timers", "time2", QStringLiteral("x"), "se_time2", QStringLiteral("1"));
    // A negative offset is accepted. settingsKeys also checks the same number in the settings
    // model.
    row("offset", "vert", "value", QStringLiteral("-30"), "se_vert", QStringLiteral("-30"));
    // A database path into a folder that does not exist is still shown exactly as written.
    row("database path", "db", "path", QStringLiteral("/nowhere/lavena.db"), "SCFrameEdit3",
        QStringLiteral("/nowhere/lavena.db"));
}

// The ini is rewritten from scratch, the program is started, and whatever the named control shows
// is compared with the expected text.
void StartupTest::settingsKeys() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, control);
    QFETCH(QString, shown);
    Installation inst;
    // Start from a file that holds only the key under test (and the database, unless that is tested).
    QFile::remove(inst.settings().path());
    // Without this the database path would be empty. missingSettingsFile shows that an empty path
    // opens an empty database and raises "Options is not correct".
    if (section != QLatin1String("db"))
        inst.settings().write_setting(QStringLiteral("db"), QStringLiteral("path"), inst.dbPath());
    inst.settings().write_setting(section, key, value);

    auto program = inst.start();
    // The control's text is read according to its kind: a line edit's text, a spin field's text
    // value, or a check box as "1"/"0". Any other kind leaves actual empty, and the comparison
    // fails.
    QWidget* w = program->console()->findChild<QWidget*>(control);
    QVERIFY2(w, qPrintable(control));
    QString actual;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        actual = e->text();
    if (auto* sp = qobject_cast<SpinField*>(w))
        actual = sp->textValue();
    if (auto* cb = qobject_cast<QCheckBox*>(w))
        actual = cb->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    QCOMPARE(actual, shown);
    // For the offset row the settings model must hold the same number, for example -30.
    if (control == QLatin1String("se_vert"))
        QCOMPARE(program->site().settings().controlsOffset(), shown.toInt());
}

// With no ini at all, every setting takes its default. Exactly one message appears and no error
// box. The command line still arms Timer1, and start-up does not write a new ini.
void StartupTest::missingSettingsFile() {
    Installation inst;
    QFile::remove(inst.settings().path());
    auto program = inst.start({QStringLiteral("in")});
    const OperatorConsole& c = *program->console();

    // An empty database path opens an empty database, which has no tables.
    QCOMPARE(inst.dialogs.messages, QStringList{QStringLiteral("Options is not correct")});
    QVERIFY(inst.dialogs.errors.isEmpty());
    // The empty database path is shown as empty, and the three codes show their built-in defaults.
    QCOMPARE(child<QLineEdit>(&c, "SCFrameEdit3")->text(), QString());
    QCOMPARE(child<SpinField>(&c, "se_intime")->value(), 5);
    QCOMPARE(child<QLineEdit>(&c, "e_password")->text(), QStringLiteral("836152947"));
    QCOMPARE(child<QLineEdit>(&c, "e_password2")->text(), QStringLiteral("82468135"));
    QCOMPARE(child<QLineEdit>(&c, "e_password3")->text(), QStringLiteral("831946"));
    QCOMPARE(child<SpinField>(&c, "se_time1")->value(), 1);
    QCOMPARE(child<SpinField>(&c, "se_time2")->value(), 1);
    // se_time2 defaults to 1 second, so Timer1's interval is 1 × 1000 = 1000 ms.
    QCOMPARE(child<QTimer>(&c, "Timer1")->interval(), 1000);
    QVERIFY(!child<QCheckBox>(&c, "cb_print")->isChecked());
    // The posts count and both tariff ids are 0 because the empty database holds none of them.
    QCOMPARE(child<SpinField>(&c, "se_posts")->value(), 0);
    QCOMPARE(program->site().settings().operatorTariffId(), 0);
    QCOMPARE(program->site().settings().selfServiceTariffId(), 0);
    // The command line is still obeyed.
    QVERIFY(child<QTimer>(&c, "Timer1")->isActive());
    // Start-up reads the settings but does not create the missing file.
    QVERIFY(!QFile::exists(inst.settings().path()));
}

// There are four ways the entry picture can be unusable. entryPath is what picture(false) should
// still report. The file faults keep the stored name, and the database faults give an empty path.
void StartupTest::brokenPicturesStillLoadTariffsAndPosts_data() {
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<QString>("entryPath");
    QTest::newRow("entry picture missing on disk")
        << QStringLiteral("remove entry.bmp") << QStringLiteral("entry.bmp");
    QTest::newRow("entry picture not a picture")
        << QStringLiteral("garble entry.bmp") << QStringLiteral("entry.bmp");
    // Deleting every tsystem row and inserting one with only fkolposts leaves the picture columns
    // null.
    QTest::newRow("no row with a picture")
        << QStringLiteral("delete from tsystem; insert into tsystem (fkolposts) values (4)") << QString();
    // This row stores an empty string as the picture name, with posts 4.
    QTest::newRow("empty picture path saved")
        << QStringLiteral("insert into tsystem (fnamefileimage1,fkolposts) values ('',4)") << QString();
}

// Whatever breaks the picture, the tariffs, the posts count and the exit timer must still load,
// and only one message may appear.
void StartupTest::brokenPicturesStillLoadTariffsAndPosts() {
    QFETCH(QString, prepare);
    QFETCH(QString, entryPath);
    Installation inst;
    const QString entry = inst.file(QStringLiteral("entry.bmp"));
    // prepare is either one of two file actions or a list of SQL statements separated by "; ",
    // which are run one at a time.
    if (prepare == QLatin1String("remove entry.bmp")) {
        QVERIFY(QFile::remove(entry));
    } else if (prepare == QLatin1String("garble entry.bmp")) {
        QFile f(entry);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The QFile closes when it leaves this block, so the garbage bytes are on disk before
        // start().
        f.write("not a picture");
    } else {
        for (const QString& s : prepare.split(QStringLiteral("; ")))
            sql(inst, s);
    }

    // "out" is passed so that Timer2 can show that the command line was still obeyed.
    auto program = inst.start({QStringLiteral("out")});
    const OperatorConsole& c = *program->console();
    // Reported once, and nothing after the picture is lost: a wrong picture must not make every
    // ticket cost 0.
    QCOMPARE(inst.dialogs.messages, QStringList{QStringLiteral("Options is not correct")});
    QVERIFY(inst.dialogs.errors.isEmpty());
    // An empty entryPath stands for an empty expected path. Otherwise the expected path is the
    // file's full path in the installation.
    QCOMPARE(program->site().settings().picture(false),
             entryPath.isEmpty() ? QString() : inst.file(entryPath));
    QCOMPARE(child<SpinField>(&c, "se_posts")->value(), 4);
    QCOMPARE(program->site().settings().selfServiceTariffId(), 1);
    QCOMPARE(program->site().settings().operatorTariffId(), 2);
    // 2 rows means the fixture's tariffs were read. An aborted read leaves 5, as
    // databaseWithoutTablesEndsTheGuardedBlock shows.
    QCOMPARE(child<TextGrid>(&c, "ncgrd3")->rows(), 2);
    QVERIFY(child<QTimer>(&c, "Timer2")->isActive());
}

// A null fkolposts shows as 0 posts. Unlike the picture faults, it raises no message.
void StartupTest::postsCountWithoutRow() {
    Installation inst;
    sql(inst, QStringLiteral("update tsystem set fkolposts=null"));
    auto program = inst.start();
    QVERIFY(inst.dialogs.messages.isEmpty());
    // The control is found straight from the console pointer, with no reference taken.
    QCOMPARE(child<SpinField>(program->console(), "se_posts")->value(), 0);
}

// The [tarifs] "0" text picks the self-service tariff by its description in ttarifs. A row
// inserted here is expected to get id 3, and the operator tariff stays 2 in every row.
void StartupTest::tariffResolution_data() {
    QTest::addColumn<QString>("extraTariffs");  // statements run before start
    QTest::addColumn<QString>("selfServiceText");
    QTest::addColumn<int>("selfServiceId");
    QTest::addColumn<int>("operatorId");
    QTest::addColumn<QString>("shown");  // the self-service tariff's field once started
    // Tariff 1 and the inserted row share a description, and the inserted row (3) is chosen.
    QTest::newRow("later equal description wins")
        << QStringLiteral("insert into ttarifs (fdescr,fcena) values ('Самообслуживание','12')")
        << QStringLiteral("Самообслуживание") << 3 << 2 << QStringLiteral("Самообслуживание");
    // A stored description with blanks around it matches the trimmed text. The field then shows
    // "Ночь" without the blanks.
    QTest::newRow("blanks around a stored description still match")
        << QStringLiteral("insert into ttarifs (fdescr,fcena) values ('  Ночь ','1')")
        << QStringLiteral("Ночь") << 3 << 2 << QStringLiteral("Ночь");
    // No tariff of that name: the one the last save named (1) stays current, under its own name.
    QTest::newRow("letter case differs")
        << QString() << QStringLiteral("самообслуживание") << 1 << 2 << QStringLiteral("Самообслуживание");
    // Without a match, id 1 stays current and the field shows tariff 1's own description, not the
    // text from the ini.
    QTest::newRow("no such description")
        << QString() << QStringLiteral("Нет такого") << 1 << 2 << QStringLiteral("Самообслуживание");
}

// Checks both the id the settings model settles on and the description shown in the e_tarif0
// field.
void StartupTest::tariffResolution() {
    QFETCH(QString, extraTariffs);
    QFETCH(QString, selfServiceText);
    QFETCH(int, selfServiceId);
    QFETCH(int, operatorId);
    Installation inst;
    if (!extraTariffs.isEmpty())
        sql(inst, extraTariffs);
    // The self-service choice lives in section "tarifs" under key "0".
    inst.settings().write_setting(QStringLiteral("tarifs"), QStringLiteral("0"), selfServiceText);
    auto program = inst.start();
    // QTEST reads the "shown" column itself, so that column needs no QFETCH.
    QTEST(child<QLineEdit>(program->console(), "e_tarif0")->text(), "shown");
    QCOMPARE(program->site().settings().selfServiceTariffId(), selfServiceId);
    QCOMPARE(program->site().settings().operatorTariffId(), operatorId);
}

// A database file that opens but has no tables makes the first read fail. One message is shown,
// everything after that read in the guarded block is skipped, and the command line is still
// obeyed.
void StartupTest::databaseWithoutTablesEndsTheGuardedBlock() {
    Installation inst;
    const QString empty = inst.file(QStringLiteral("empty.db"));
    inst.settings().write_setting(QStringLiteral("db"), QStringLiteral("path"), empty);
    auto program = inst.start({QStringLiteral("in")});
    const OperatorConsole& c = *program->console();
    QCOMPARE(inst.dialogs.messages, QStringList{QStringLiteral("Options is not correct")});
    QVERIFY(inst.dialogs.errors.isEmpty());
    // What comes after the failing read keeps its creation value.
    QCOMPARE(child<TextGrid>(&c, "ncgrd3")->rows(), 5);
    QCOMPARE(child<QLineEdit>(&c, "e_tarif0")->text(), QString());
    QCOMPARE(program->site().settings().selfServiceTariffId(), 0);
    QVERIFY(child<QTimer>(&c, "Timer1")->isActive());

    // A file that is not a database at all fails the same way.
    Installation other;
    const QString garbage = other.file(QStringLiteral("garbage.db"));
    QFile f(garbage);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' make a file that exists and has content but is not a database.
    f.write(QByteArray(4096, 'x'));
    f.close();
    other.settings().write_setting(QStringLiteral("db"), QStringLiteral("path"), garbage);
    auto second = other.start();
    QCOMPARE(other.dialogs.messages, QStringList{QStringLiteral("Options is not correct")});
}

// A path under folders that do not exist makes opening the database fail. That shows one non-empty
// error box and no message box.
void StartupTest::unusableDatabaseEndsStartUpBeforeCommandLine() {
    Installation inst;
    inst.settings().write_setting(QStringLiteral("db"), QStringLiteral("path"),
                                  inst.file(QStringLiteral("missing/dir/lavena.db")));
    auto program = inst.start({QStringLiteral("in")});
    // The engine's own message in the error box, and the console opens all the same.
    QCOMPARE(inst.dialogs.errors.size(), 1);
    QVERIFY(!inst.dialogs.errors.first().isEmpty());
    QVERIFY(inst.dialogs.messages.isEmpty());
    // Timer1 stays idle despite "in", so start-up stopped before reading the command line.
    QVERIFY(!child<QTimer>(program->console(), "Timer1")->isActive());
    // The terminal window is still created.
    QVERIFY(program->terminal());
}

// redLine is the part of Label_netdrive's tooltip that names the bad setting, in the form
// "[section] key «value»".
void StartupTest::unusableSettingTakesTheDefault_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("redLine");  // what the red line names
    // oldvert is not among the settingsKeys rows, so the offset fallback is checked only here.
    QTest::newRow("offset no number") << "oldvert"
                                      << "value"
                                      << "abc"
                                      << "[oldvert] value «abc»";
    QTest::newRow("free minutes negative") << "intime"
                                           << "text"
                                           << "-30"
                                           << "[intime] text «-30»";
    QTest::newRow("free minutes no number") << "intime"
                                            << "text"
                                            << "пять"
                                            << "[intime] text «пять»";
    QTest::newRow("open delay too long") << "timers"
                                         << "time2"
                                         << "250"
                                         << "[timers] time2 «250»";
}

void StartupTest::unusableSettingTakesTheDefault() {
    // A hand-edited value must not keep customers at a closed gate nor change a price: the default
    // is used and the red line says so.
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, redLine);
    Installation inst;
    // Only this one key is overwritten. The rest of the fixture's ini stays as it was.
    inst.settings().write_setting(section, key, value);
    auto program = inst.start({QStringLiteral("out")});
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QVERIFY(inst.dialogs.messages.isEmpty());
    // "out" must still arm Timer2 despite the bad value.
    QVERIFY(child<QTimer>(program->console(), "Timer2")->isActive());
    QCOMPARE(child<TextGrid>(program->console(), "ncgrd3")->rows(), 2);
    // Every row leaves the old offset at 0. For the oldvert row, 0 is the fallback.
    QCOMPARE(program->site().settings().oldControlsOffset(), 0);
    QCOMPARE(program->site().settings().freeMinutesText(),
             QStringLiteral("5"));  // the fixture's, or the default
    // The red line's full text is held in Label_netdrive's tooltip.
    const QString shown = child<QLabel>(program->console(), "Label_netdrive")->toolTip();
    QVERIFY2(shown.contains(redLine), qPrintable(shown));
    // Only the offset row goes on to show that a valid value is not replaced.
    if (section != QLatin1String("oldvert"))
        return;

    Installation good;
    // -12 is a usable offset and must come through unchanged.
    good.settings().write_setting(QStringLiteral("oldvert"), QStringLiteral("value"), QStringLiteral("-12"));
    auto second = good.start();
    QCOMPARE(second->site().settings().oldControlsOffset(), -12);
}

// Backups go into the installation's backup folder, at most one per clock day.
void StartupTest::databaseCopiedOnceADay() {
    Installation inst;
    auto program = inst.start();
    OperatorConsole& c = *program->console();
    QVERIFY(child<QTimer>(&c, "Timer_backup")->isActive());
    QVERIFY(child<QLabel>(&c, "Label_netdrive")->isHidden());  // a local file
    const QDir backups(inst.file(QStringLiteral("backup")));
    // Counts only the *.db files in the backup folder, read fresh on each call.
    const auto copies = [&]() { return backups.entryList({QStringLiteral("*.db")}, QDir::Files); };

    // keepHouse runs the backup step directly instead of waiting for Timer_backup. The copy
    // finishes in the background, so QTRY_COMPARE polls for it.
    c.site().keepHouse();
    QTRY_COMPARE(copies().size(), 1);
    // The fixed file name shows that the copy is named after the installation clock's time.
    QCOMPARE(copies().first(), QStringLiteral("lavena-20261212-100000.db"));
    // The same day: nothing more, however often the timer comes.
    for (int i = 0; i < 10; ++i) {
        c.site().keepHouse();
        // The short waits give background copies time to appear, so a second copy the same day
        // would be caught.
        QTest::qWait(20);
    }
    QCOMPARE(copies().size(), 1);
    // The next day, once the copy in the background is done, one more.
    inst.clock.advance(24 * 3600);
    // The comma operator calls keepHouse on every poll before counting. The retry therefore keeps
    // asking until a copy for the new day lands.
    QTRY_COMPARE((c.site().keepHouse(), copies().size()), 2);
    // 60 × 60 × 1000 = 3,600,000 ms, so the backup timer comes once an hour.
    QCOMPARE(child<QTimer>(&c, "Timer_backup")->interval(), 60 * 60 * 1000);
}

// The path is raw bytes spliced into the ini, so bytes that write_setting might not produce still
// reach the file.
void StartupTest::anUnusableDatabasePathIsSaid_data() {
    QTest::addColumn<QByteArray>("path");  // the bytes of lavena.ini's [db] path
    QTest::addColumn<QString>("said");     // in the error box, or (an empty path) on the red line
    QTest::newRow("empty") << QByteArray() << QStringLiteral("[db] path пуст");
    QTest::newRow("blanks") << QByteArray("   ") << QStringLiteral("[db] path пуст");
    // The two control bytes are expected to show as two question marks in the error text.
    QTest::newRow("control bytes") << QByteArray("\x01\x02lavena.db")
                                   << QStringLiteral("знаками, которые не являются текстом: «??lavena.db»");
    QTest::newRow("bytes that are no UTF-8")
        << QByteArray("\xff\xfe.db") << QStringLiteral("знаками, которые не являются текстом");
}

// A blank path must give the empty-database message and a reason on the red line. Any other
// unusable path must be named in the error box, and no file may be created.
void StartupTest::anUnusableDatabasePathIsSaid() {
    QFETCH(QByteArray, path);
    QFETCH(QString, said);
    Installation inst;
    const QString previous = QDir::currentPath();
    // Working from the installation folder means a relative path would create its file there,
    // where the listing at the end looks for it.
    QVERIFY(QDir::setCurrent(inst.dir()));
    QFile ini(inst.settings().path());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QByteArray bytes = ini.readAll();
    ini.close();
    // "\npath=" is six bytes long, so at lands on the first byte of the value. If the key is not
    // found, indexOf gives -1 and at is 5, which the next check rejects.
    const qsizetype at = bytes.indexOf("\npath=", bytes.indexOf("[db]")) + 6;
    QVERIFY(at > 6);
    // Everything from at up to the end of that line is replaced by the test bytes.
    bytes.replace(at, bytes.indexOf('\n', at) - at, path);
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(bytes);
    ini.close();
    // The folder listing is taken before start so that any new file shows up in the comparison.
    const QStringList before = QDir(inst.dir()).entryList(QDir::Files);
    auto program = inst.start({QStringLiteral("in")});
    QDir::setCurrent(previous);
    // Blanks trim to nothing, so "   " takes the same route as an empty path.
    if (path.trimmed().isEmpty()) {
        // As it always was, an empty database of the moment; the red line says why.
        QCOMPARE(inst.dialogs.messages, QStringList{QStringLiteral("Options is not correct")});
        const QLabel* red = child<QLabel>(program->console(), "Label_netdrive");
        QVERIFY2(red->toolTip().contains(said), qPrintable(red->toolTip()));
    } else {
        // The box names the setting, and no file of that name is made.
        QVERIFY2(inst.dialogs.errors.join(u'|').contains(said), qPrintable(inst.dialogs.errors.join(u'|')));
        // The folder must hold exactly the files it held before start.
        QCOMPARE(QDir(inst.dir()).entryList(QDir::Files), before);
    }
}

// Each fault is crossed with both gates, giving 12 rows named "fault, gate". An empty redLine
// means the red line must stay hidden.
void StartupTest::aFailingStepLeavesTheOthersDone_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("gate");
    QTest::addColumn<QString>("redLine");  // what the work tab's red line says of it
    // gate is copied into the lambda so that each row carries its own gate.
    for (const char* gate : {"in", "out"}) {
        const auto row = [gate](const char* fault, const QString& redLine) {
            QTest::addRow("%s, %s", fault, gate)
                << QString::fromLatin1(fault) << QString::fromLatin1(gate) << redLine;
        };
        row("offset not a number", QStringLiteral("[oldvert]"));
        row("price not a number", QStringLiteral("визита 1 не число"));
        row("picture missing", QStringLiteral("entry.bmp"));
        row("no database server", QStringLiteral("Нет связи с сервером базы данных"));
        // A silent time server and an unreachable mail server must not raise the red line.
        row("silent time server", QString());
        row("mail server unreachable", QString());
    }
}

// Injects one fault, starts with one gate, and checks that every other start-up step still took
// place and that the terminal still opens.
void StartupTest::aFailingStepLeavesTheOthersDone() {
    QFETCH(QString, fault);
    QFETCH(QString, gate);
    QFETCH(QString, redLine);
    Installation inst;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(inst.dir()));  // the data folder, with the outbox
    // Listens only in the time-server row. In every other row it is never started.
    QTcpServer silent;                      // takes connections and never says a word
    if (fault == QLatin1String("offset not a number")) {
        inst.settings().write_setting(QStringLiteral("oldvert"), QStringLiteral("value"),
                                      QStringLiteral("x1"));
    } else if (fault == QLatin1String("price not a number")) {
        // A queue row whose price "дорого" is not a number.
        sql(inst, QStringLiteral("insert into tqueue (fdate_in,ftime_in,fdate_out,ftime_out,fphonenumber,"
                                 "fposttype,ftarif,fcena) values ('2026-12-12','09:00:00','2026-12-12',"
                                 "'09:20:00','89160000001',0,1,'дорого')"));
    } else if (fault == QLatin1String("picture missing")) {
        QVERIFY(QFile::remove(inst.file(QStringLiteral("entry.bmp"))));
        QVERIFY(QFile::remove(inst.file(QStringLiteral("exit.bmp"))));
        // Both pictures are removed. The red line must name the one belonging to the gate in use.
        redLine = gate == QLatin1String("in") ? QStringLiteral("entry.bmp") : QStringLiteral("exit.bmp");
    } else if (fault == QLatin1String("no database server")) {
        // Port 1 on the local host, for the row meant to reach no database server.
        inst.settings().write_setting(QStringLiteral("db"), QStringLiteral("server"),
                                      QStringLiteral("127.0.0.1:1"));
    } else if (fault == QLatin1String("silent time server")) {
        // Listens on any free local port, and that port is written into the settings.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        inst.settings().write_setting(QStringLiteral("time"), QStringLiteral("server"),
                                      QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
        // The real fetchServerTime is used in this row, so the request actually reaches the silent
        // server.
        inst.fetchTime = [](const QString& host, int port) { return fetchServerTime(host, port); };
    } else if (fault == QLatin1String("mail server unreachable")) {
        inst.settings().write_setting(QStringLiteral("mail"), QStringLiteral("server"),
                                      QStringLiteral("127.0.0.1:1"));
        inst.settings().write_setting(QStringLiteral("mail"), QStringLiteral("mail"),
                                      QStringLiteral("wash@example.ru"));
        inst.settings().write_setting(QStringLiteral("mail"), QStringLiteral("res"),
                                      QStringLiteral("owner@example.ru"));
        // A report file waiting in the outbox, queued at one day before the installation clock's
        // time.
        const QString waiting = inst.file(QStringLiteral("11_12_2026_itog.csv"));
        QFile report(waiting);
        QVERIFY(report.open(QIODevice::WriteOnly));
        report.write("a report that waits\r\n");
        report.close();
        // then is the same moment one day earlier, used for both times in the outbox entry.
        const QDateTime then = inst.clock.now().addDays(-1);
        // Opens the outbox file in the installation folder and adds one entry for the waiting
        // report.
        Outbox(inst.file(Outbox::fileName()))
            .put({waiting, QStringLiteral("Otchet 11.12.2026"), then, then, {}});
    }

    // The gate is passed as the only argument.
    auto program = inst.start({gate});
    OperatorConsole& c = *program->console();
    // Start-up did not wait for the time server's answer: it is asked in the background.
    if (fault == QLatin1String("silent time server"))
        QVERIFY(program->site().clockSync().asking());
    // Gives the terminal a fixed 1024×768 work area before it is shown.
    program->terminal()->workArea = []() { return QRect(0, 0, 1024, 768); };
    const bool exitGate = gate == QLatin1String("out");
    // The other steps are done: the terminal's timer, an exit gate's daily report, the outbox, the
    // daily copy, the alerts.
    QTimer* opening = child<QTimer>(&c, exitGate ? "Timer2" : "Timer1");
    QVERIFY(opening->isActive());
    // The report timer and the daily timer are armed only at an exit gate.
    QCOMPARE(child<QTimer>(&c, "Timer_otchet")->isActive(), exitGate);
    QCOMPARE(child<QTimer>(&c, "Timer_daily")->isActive(), exitGate);
    QVERIFY(child<QTimer>(&c, "Timer_outbox")->isActive());
    QVERIFY(child<QTimer>(&c, "Timer_alerts")->isActive());
    QVERIFY(child<QTimer>(&c, "Timer_backup")->isActive());
    // Without a database server no tariffs can be read, so that row skips these two checks.
    if (fault != QLatin1String("no database server")) {
        QCOMPARE(child<TextGrid>(&c, "ncgrd3")->rows(), 2);  // the tariffs, so no ticket costs 0
        QCOMPARE(program->site().settings().selfServiceTariffId(), 1);
    }
    if (fault == QLatin1String("price not a number")) {
        // The visit is listed; the cash total waits for its price to be put right.
        QCOMPARE(child<TextGrid>(&c, "ncgrd_out")->cell(5, 0), QStringLiteral("дорого"));
        QCOMPARE(child<QLabel>(&c, "Label4")->text(), QStringLiteral("0"));
    }
    const QLabel* red = child<QLabel>(&c, "Label_netdrive");
    // When the row expects no red line, the label must be hidden, and its text is printed on
    // failure.
    if (redLine.isEmpty())
        QVERIFY2(red->isHidden(), qPrintable(red->text()));
    else
        QVERIFY2(red->toolTip().contains(redLine), qPrintable(red->toolTip()));

    // The terminal opens on time, and the console still answers.
    fire(opening);
    QVERIFY(program->terminal()->isVisible());
    // exitMode follows the gate the command line chose.
    QCOMPARE(program->state.exitMode, exitGate);
    if (fault == QLatin1String("picture missing"))
        QVERIFY(red->toolTip().contains(QStringLiteral("без картинки")));
    // Switching to the reports tab shows that the console still responds to input.
    child<QTabWidget>(&c, "pgc1")->setCurrentIndex(2);
    QCOMPARE(child<QTabWidget>(&c, "pgc1")->currentIndex(), 2);
    if (fault == QLatin1String("mail server unreachable")) {
        // Waits up to 20 s for the mailing attempt to end. The unsent report must still be the one
        // entry in the outbox list.
        QTRY_VERIFY_WITH_TIMEOUT(!program->site().mailing().mailing(), 20000);
        QCOMPARE(child<QListWidget>(&c, "lb_outbox")->count(), 1);
    }
    // The program is destroyed while the data folder is still the current directory, and only then
    // is the previous directory restored.
    program.reset();
    QDir::setCurrent(previous);
}

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because StartupTest declares Q_OBJECT in this .cpp file.
QTEST_MAIN(StartupTest)
#include "test_startup.moc"
