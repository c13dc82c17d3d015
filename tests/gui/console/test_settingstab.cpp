// The settings tab driven as the operator drives it: fields typed, buttons clicked.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "gui/console/settingstab.h"
#include "gui/widgets/spinfield.h"
#include "gui/widgets/textgrid.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/rawsql.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;

namespace {

// Drives the settings tab the way an operator does and checks where each value lands: the settings
// file, the snapshot rows in the database, the timers, and what a fresh start loads. snapshots
// opens a Store of its own on the database file, so each call rereads the rows the program has
// written so far. The type overloads replace a field's text with real keystrokes, so the widgets'
// own validation and correction run. Each test starts the program, types and clicks, then compares
// the file, a snapshot count against one taken beforehand, and the dialogs the installation
// recorded.
QVector<SettingsSnapshot> snapshots(const Installation& inst) {
    Store store;
    store.open(inst.dbPath());
    return store.snapshots();
}

// Cleared first so the typed text replaces, rather than extends, what start-up loaded.
void type(QLineEdit* edit, const QString& text) {
    edit->clear();
    test::typeText(edit, text);
}

void type(SpinField* field, const QString& text) {
    // Selecting all of the inner line edit makes the typed text overwrite the current number.
    field->findChild<QLineEdit*>()->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    test::typeText(field, text);
}

}  // namespace

class SettingsTabTest : public QObject {
    Q_OBJECT
private slots:
    void saveWritesEveryKeyAndOneSnapshot();
    void saveWithEmptyPicturePathStoresEmptyText();
    void offsetBookkeepingAcrossSaves();
    void unwritableSettingsFileEndsTheSave();
    void snapshotFailureLeavesKeysWritten();
    void choosingPictures();
    void unreadablePictureStoresNothing_data();
    void unreadablePictureStoresNothing();
    void databasePathButton();
    void spinFieldCorrection_data();
    void spinFieldCorrection();
};

void SettingsTabTest::saveWritesEveryKeyAndOneSnapshot() {
    Installation inst;
    // Starts from a file holding only the database path, so every other key checked below comes
    // from this save.
    QFile::remove(inst.settings().path());
    inst.settings().write_setting(QStringLiteral("db"), QStringLiteral("path"), inst.dbPath());
    auto program = inst.start();
    OperatorConsole& c = *program->console();
    // Start-up dialogs are dropped so the save's own messages can be compared exactly.
    inst.dialogs.clear();
    const int before = snapshots(inst).size();

    // Current tariffs chosen in the list; typing a description afterwards changes no id.
    child<QTabWidget>(&c, "pgc1")->setCurrentWidget(child<QWidget>(&c, "ts2"));
    // The window is shown and exposed before any grid cell is clicked.
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    // Row 1 goes to SCButton10 and row 0 to SCButton9; the snapshot below records operator tariff
    // 2 and self-service tariff 1.
    test::clickCell(child<TextGrid>(&c, "ncgrd3"), 1, 1);
    child<QPushButton>(&c, "SCButton10")->click();
    test::clickCell(child<TextGrid>(&c, "ncgrd3"), 1, 0);
    child<QPushButton>(&c, "SCButton9")->click();

    child<QCheckBox>(&c, "cb_print")->click();
    // Leading and trailing spaces, an equals sign and quotes are stored verbatim, as the file
    // check shows.
    type(child<QLineEdit>(&c, "e_logo"), QStringLiteral(" Мойка = «Лавена», 24/7 "));
    type(child<SpinField>(&c, "se_intime"), QStringLiteral("7"));
    type(child<QLineEdit>(&c, "e_mail"), QStringLiteral("gate@example.ru"));
    type(child<QLineEdit>(&c, "e_mail_login"), QStringLiteral("gate"));
    type(child<QLineEdit>(&c, "e_mail_password"), QStringLiteral("p'a=ss"));
    type(child<QLineEdit>(&c, "e_res"), QStringLiteral("a@example.ru; b@example.ru"));
    type(child<SpinField>(&c, "se_time1"), QStringLiteral("9"));
    type(child<SpinField>(&c, "se_time2"), QStringLiteral("4"));
    type(child<QLineEdit>(&c, "e_password"), QStringLiteral("111"));
    type(child<QLineEdit>(&c, "e_password2"), QStringLiteral("222"));
    type(child<QLineEdit>(&c, "e_password3"), QStringLiteral("333"));
    type(child<SpinField>(&c, "se_vert"), QStringLiteral("30"));
    type(child<SpinField>(&c, "se_posts"), QStringLiteral("6"));
    type(child<QLineEdit>(&c, "e_tarif1"), QStringLiteral("Оператор"));
    type(child<QLineEdit>(&c, "e_tarif0"), QStringLiteral("Сам"));
    // btn_options performs the save.
    child<QPushButton>(&c, "btn_options")->click();

    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    // A clean save shows one message, Save, and no error.
    QCOMPARE(inst.dialogs.messages, QStringList{QStringLiteral("Save")});
    const SettingsFile ini = inst.settings();
    // Every key the tab writes, with the value typed; oldvert holds the vert saved before, which
    // is 0 because the file had none.
    const QList<std::array<QString, 3>> expected = {
        {QStringLiteral("print"), QStringLiteral("onoff"), QStringLiteral("1")},
        {QStringLiteral("logo"), QStringLiteral("text"), QStringLiteral(" Мойка = «Лавена», 24/7 ")},
        {QStringLiteral("intime"), QStringLiteral("text"), QStringLiteral("7")},
        {QStringLiteral("mail"), QStringLiteral("mail"), QStringLiteral("gate@example.ru")},
        {QStringLiteral("mail"), QStringLiteral("login"), QStringLiteral("gate")},
        {QStringLiteral("mail"), QStringLiteral("password"), QStringLiteral("p'a=ss")},
        {QStringLiteral("mail"), QStringLiteral("res"), QStringLiteral("a@example.ru; b@example.ru")},
        {QStringLiteral("timers"), QStringLiteral("time1"), QStringLiteral("9")},
        {QStringLiteral("timers"), QStringLiteral("time2"), QStringLiteral("4")},
        {QStringLiteral("db"), QStringLiteral("path"), inst.dbPath()},
        {QStringLiteral("login"), QStringLiteral("password"), QStringLiteral("111")},
        {QStringLiteral("spravka"), QStringLiteral("password2"), QStringLiteral("222")},
        {QStringLiteral("otchet"), QStringLiteral("password3"), QStringLiteral("333")},
        {QStringLiteral("vert"), QStringLiteral("value"), QStringLiteral("30")},
        {QStringLiteral("oldvert"), QStringLiteral("value"), QStringLiteral("0")},
        {QStringLiteral("tarifs"), QStringLiteral("1"), QStringLiteral("Оператор")},
        {QStringLiteral("tarifs"), QStringLiteral("0"), QStringLiteral("Сам")},
    };
    for (const auto& [section, key, value] : expected) {
        QCOMPARE(ini.read_setting(section, key), value);
    }
    // Only the message time sets the entry countdown at a save; the exit countdown keeps the
    // delay it got at start-up (1 s, as the file had no delay then).
    QCOMPARE(child<QTimer>(&c, "Timer1")->interval(), 9000);
    QCOMPARE(child<QTimer>(&c, "Timer2")->interval(), 1000);

    // The new row carries the picture paths from start-up unchanged, both times in seconds, the
    // chosen tariff ids and the post count.
    const auto rows = snapshots(inst);
    QCOMPARE(rows.size(), before + 1);
    const SettingsSnapshot& s = rows.last();
    QCOMPARE(s.entryPicture, std::optional<QString>(inst.file(QStringLiteral("entry.bmp"))));
    QCOMPARE(s.exitPicture, std::optional<QString>(inst.file(QStringLiteral("exit.bmp"))));
    QCOMPARE(s.messageSeconds, std::optional<qint64>(9));
    QCOMPARE(s.openDelaySeconds, std::optional<qint64>(4));
    QCOMPARE(s.operatorTariffId, std::optional<qint64>(2));
    QCOMPARE(s.selfServiceTariffId, std::optional<qint64>(1));
    QCOMPARE(s.posts, std::optional<qint64>(6));

    // What was saved is what the next start shows.
    auto again = inst.start();
    QCOMPARE(child<QLineEdit>(again->console(), "e_logo")->text(),
             QStringLiteral(" Мойка = «Лавена», 24/7 "));
    QCOMPARE(child<QLineEdit>(again->console(), "e_mail_password")->text(), QStringLiteral("p'a=ss"));
    QCOMPARE(child<SpinField>(again->console(), "se_posts")->value(), 6);
    QCOMPARE(again->site().settings().controlsOffset(), 30);
}

void SettingsTabTest::saveWithEmptyPicturePathStoresEmptyText() {
    Installation inst;
    auto program = inst.start();
    // true selects the exit picture, so only its path becomes empty.
    program->site().settings().setPicture(true, QString());
    child<QPushButton>(program->console(), "btn_options")->click();
    const SettingsSnapshot s = snapshots(inst).last();
    // An empty path is stored as empty text, which is not the same as a missing value.
    QCOMPARE(s.exitPicture, std::optional<QString>(QString()));

    // ... and the next start reports it, with everything else loaded.
    inst.dialogs.clear();
    auto again = inst.start();
    // The empty picture makes the next start show one Options is not correct message, yet other
    // settings such as the self-service tariff still load.
    QCOMPARE(inst.dialogs.messages, QStringList{QStringLiteral("Options is not correct")});
    QCOMPARE(again->site().settings().selfServiceTariffId(), 1);
}

void SettingsTabTest::offsetBookkeepingAcrossSaves() {
    Installation inst;
    auto program = inst.start();
    OperatorConsole& c = *program->console();
    const SiteSettings& st = program->site().settings();
    const SettingsFile ini = inst.settings();
    const auto oldvertSaved = [&ini]() {
        return ini.read_setting(QStringLiteral("oldvert"), QStringLiteral("value"));
    };

    type(child<SpinField>(&c, "se_vert"), QStringLiteral("30"));
    child<QPushButton>(&c, "btn_options")->click();
    type(child<SpinField>(&c, "se_vert"), QStringLiteral("50"));
    child<QPushButton>(&c, "btn_options")->click();
    // Each save moves the vert saved before into oldvert: saving 30 and then 50 leaves vert 50,
    // oldvert 30 and a pending shift of 50 − 30 = 20.
    QCOMPARE(ini.read_setting(QStringLiteral("vert"), QStringLiteral("value")), QStringLiteral("50"));
    QCOMPARE(oldvertSaved(), QStringLiteral("30"));
    QCOMPARE(st.controlsOffset() - st.oldControlsOffset(), 20);

    // Saving again without a change moves 50 into oldvert as well, so the shift drops to 0.
    child<QPushButton>(&c, "btn_options")->click();
    QCOMPARE(oldvertSaved(), QStringLiteral("50"));
    QCOMPARE(st.controlsOffset() - st.oldControlsOffset(), 0);

    // A restart keeps the pending shift of the last save.
    type(child<SpinField>(&c, "se_vert"), QStringLiteral("-10"));
    child<QPushButton>(&c, "btn_options")->click();
    // After saving −10, vert is −10 and oldvert 50; a new start reads both back, a pending shift
    // of −60.
    auto again = inst.start();
    QCOMPARE(again->site().settings().controlsOffset(), -10);
    QCOMPARE(again->site().settings().oldControlsOffset(), 50);
}

void SettingsTabTest::unwritableSettingsFileEndsTheSave() {
    Installation inst;
    auto program = inst.start();
    // Taken before the save to show that the failed save adds no row.
    const int before = snapshots(inst).size();
    inst.dialogs.clear();
    // A directory in the settings file's place cannot be written, whoever runs the test.
    QVERIFY(QFile::remove(inst.settings().path()));
    QVERIFY(QDir(inst.dir()).mkdir(QStringLiteral("lavena.ini")));

    // The save stops at the file write: one error naming the path, no Save message and no new
    // snapshot row.
    child<QPushButton>(program->console(), "btn_options")->click();
    QCOMPARE(inst.dialogs.errors,
             QStringList{QStringLiteral("Unable to write to ") + inst.settings().path()});
    QVERIFY(inst.dialogs.messages.isEmpty());
    QCOMPARE(snapshots(inst).size(), before);
}

void SettingsTabTest::snapshotFailureLeavesKeysWritten() {
    Installation inst;
    auto program = inst.start();
    inst.dialogs.clear();
    // Without tsystem the snapshot cannot be stored; the keys are written before that step, so
    // they remain.
    test::rawSql(inst.dbPath(), QStringLiteral("drop table tsystem"));
    type(child<QLineEdit>(program->console(), "e_logo"), QStringLiteral("после"));
    child<QPushButton>(program->console(), "btn_options")->click();
    // Exactly one error, and its text names the missing table.
    QCOMPARE(inst.dialogs.errors.size(), 1);
    QVERIFY2(inst.dialogs.errors.first().contains(QStringLiteral("tsystem")),
             qPrintable(inst.dialogs.errors.first()));
    QVERIFY(inst.dialogs.messages.isEmpty());
    QCOMPARE(inst.settings().read_setting(QStringLiteral("logo"), QStringLiteral("text")),
             QStringLiteral("после"));
    // The tariff name read back equals the field's text, so keys that were not edited were written
    // too.
    QCOMPARE(inst.settings().read_setting(QStringLiteral("tarifs"), QStringLiteral("0")),
             child<QLineEdit>(program->console(), "e_tarif0")->text());
}

void SettingsTabTest::choosingPictures() {
    Installation inst;
    QTemporaryDir shipped;  // the program's own pictures of every size: the dialog opens there
    inst.shippedPictures = shipped.path();
    auto program = inst.start();
    OperatorConsole& c = *program->console();
    const int before = snapshots(inst).size();

    // Cancelled: nothing changes.
    child<QPushButton>(&c, "SCButton1")->click();
    // With no queued file the dialog counts as cancelled, yet it was still opened with the picture
    // filter in the shipped folder.
    QCOMPARE(inst.dialogs.filters, QStringList{SettingsTab::pictureFilter()});
    QCOMPARE(inst.dialogs.folders, QStringList{shipped.path()});
    QCOMPARE(snapshots(inst).size(), before);
    QCOMPARE(program->site().settings().picture(false), inst.file(QStringLiteral("entry.bmp")));

    // The same picture chosen twice, a path with a quote: two rows, each with that path alone.
    const QString quoted = inst.file(QStringLiteral("it's exit.bmp"));
    QVERIFY(QFile::copy(inst.file(QStringLiteral("exit.bmp")), quoted));
    // Two queued answers for two clicks of the entry picture button.
    inst.dialogs.nextFiles = {quoted, quoted};
    child<QPushButton>(&c, "SCButton1")->click();
    child<QPushButton>(&c, "SCButton1")->click();
    QVERIFY(inst.dialogs.errors.isEmpty());
    const auto rows = snapshots(inst);
    QCOMPARE(rows.size(), before + 2);
    // Each choice writes a row of its own holding only that picture; the other fields stay unset.
    for (const SettingsSnapshot& s : rows.mid(before)) {
        QCOMPARE(s.entryPicture, std::optional<QString>(quoted));
        QVERIFY(!s.exitPicture && !s.posts && !s.messageSeconds);
    }
    QCOMPARE(program->site().settings().picture(false), quoted);

    inst.dialogs.nextFiles = {inst.file(QStringLiteral("entry.bmp"))};
    // SCButton2 chooses the exit picture, read back as picture(true).
    child<QPushButton>(&c, "SCButton2")->click();
    QCOMPARE(program->site().settings().picture(true), inst.file(QStringLiteral("entry.bmp")));
    QCOMPARE(snapshots(inst).last().exitPicture,
             std::optional<QString>(inst.file(QStringLiteral("entry.bmp"))));

    // The next start takes the newest of each.
    auto again = inst.start();
    QCOMPARE(again->site().settings().picture(false), quoted);
    QCOMPARE(again->site().settings().picture(true), inst.file(QStringLiteral("entry.bmp")));
}

void SettingsTabTest::unreadablePictureStoresNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("realBitmap");  // else a few bytes that are no picture
    QTest::newRow("no picture inside") << QStringLiteral("bad.bmp") << false;
    // The extension names the format: a bitmap under a name that names no picture format is refused.
    QTest::newRow("a bitmap under another extension") << QStringLiteral("bitmap.xyz") << true;
    QTest::newRow("a bitmap without extension") << QStringLiteral("bitmap") << true;
}

void SettingsTabTest::unreadablePictureStoresNothing() {
    QFETCH(QString, name);
    QFETCH(bool, realBitmap);
    Installation inst;
    auto program = inst.start();
    const int before = snapshots(inst).size();
    // Placed in the installation directory, either as a copy of the real entry bitmap or as plain
    // text.
    const QString bad = inst.file(name);
    if (realBitmap) {
        QVERIFY(QFile::copy(inst.file(QStringLiteral("entry.bmp")), bad));
    } else {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("no picture here");
    }
    inst.dialogs.nextFiles = {bad};
    child<QPushButton>(program->console(), "SCButton2")->click();
    // A refused picture gives one error, adds no snapshot row and leaves the exit picture at
    // exit.bmp.
    QCOMPARE(inst.dialogs.errors.size(), 1);
    QCOMPARE(snapshots(inst).size(), before);
    QCOMPARE(program->site().settings().picture(true), inst.file(QStringLiteral("exit.bmp")));
}

void SettingsTabTest::databasePathButton() {
    Installation inst;
    auto program = inst.start();
    OperatorConsole& c = *program->console();
    // With no queued answer the dialog is cancelled: only its filter is recorded, and the field
    // keeps the current path.
    child<QPushButton>(&c, "SCButton8")->click();
    QCOMPARE(inst.dialogs.filters, QStringList{SettingsTab::databaseFilter()});
    QCOMPARE(child<QLineEdit>(&c, "SCFrameEdit3")->text(), inst.dbPath());

    inst.dialogs.nextFiles = {QStringLiteral("/mnt/share/lavena.db")};
    child<QPushButton>(&c, "SCButton8")->click();
    QCOMPARE(child<QLineEdit>(&c, "SCFrameEdit3")->text(), QStringLiteral("/mnt/share/lavena.db"));
    // The open connection stays on the old file until the next start.
    QCOMPARE(program->site().store().path(), inst.dbPath());
}

// Values are corrected as these rows show: message time 0 becomes 1 and 250 becomes 100, an
// emptied open delay becomes 1, emptied posts become 0, and free minutes stay between 0 and 1440.
void SettingsTabTest::spinFieldCorrection_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::newRow("message time 0") << QStringLiteral("se_time1") << QStringLiteral("0") << 1;
    QTest::newRow("message time 250") << QStringLiteral("se_time1") << QStringLiteral("250") << 100;
    QTest::newRow("message time 42") << QStringLiteral("se_time1") << QStringLiteral("42") << 42;
    QTest::newRow("open delay emptied") << QStringLiteral("se_time2") << QString() << 1;
    QTest::newRow("posts emptied") << QStringLiteral("se_posts") << QString() << 0;
    QTest::newRow("posts large") << QStringLiteral("se_posts") << QStringLiteral("250") << 250;
    QTest::newRow("offset negative") << QStringLiteral("se_vert") << QStringLiteral("-40") << -40;
    QTest::newRow("free minutes lone minus") << QStringLiteral("se_intime") << QStringLiteral("-") << 0;
    QTest::newRow("free minutes negative") << QStringLiteral("se_intime") << QStringLiteral("-30") << 0;
    QTest::newRow("free minutes beyond a day")
        << QStringLiteral("se_intime") << QStringLiteral("2000") << 1440;
}

void SettingsTabTest::spinFieldCorrection() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, value);
    Installation inst;
    auto program = inst.start();
    auto* spin = program->console()->findChild<SpinField*>(field);
    QVERIFY(spin);
    // Starts from 17, so each row's result differs from the value the field began with.
    spin->setValue(17);
    type(spin, typed);
    // The shown text and the value are both corrected.
    QCOMPARE(spin->textValue(), QString::number(value));
    QCOMPARE(spin->value(), value);
    if (field == QLatin1String("se_intime"))  // what the next ticket says and counts
        QCOMPARE(program->site().settings().freeMinutesText(), QString::number(value));
}

QTEST_MAIN(SettingsTabTest)
#include "test_settingstab.moc"
