// The barriers on the console: their settings typed, saved and checked on the settings tab, a barrier
// opened by staff and the failed openings on the cash tab, the red line, and the customer terminal
// told when its barrier did not open.

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "gui/terminal/gateterminal.h"
#include "support/fixture.h"
#include "support/modbusboard.h"
#include "support/rawsql.h"

using namespace lavena;
using lavena::test::BoardSimulator;
using lavena::test::child;
using lavena::test::Installation;

namespace {

// A board address nobody listens on: connecting to it is refused at once.
const QString kSilentBoard = QStringLiteral("tcp:127.0.0.1:1");

// The fields of a gate's barrier on the settings tab, by the key of lavena.ini each one writes.
const QList<std::pair<const char*, const char*>> kFields = {
    {"Device", "device"},
    {"Unit", "unit"},
    {"OpenCoil", "open_coil"},
    {"PulseMs", "pulse_ms"},
    {"LoopInput", "loop_input"},
    {"EmergencyInput", "emergency_input"},
    {"PassageSeconds", "passage_seconds"},
};

// Joins "barrier", the gate and the field into an object name, so gate "In" and field "Device"
// give "barrierInDevice". Every settings-tab field, check button and check result is looked up
// through this, so those widgets must be named on this pattern.
QByteArray fieldName(const char* gate, const char* field) {
    return QByteArray("barrier").append(gate).append(field);
}

// Writes each key and value straight into the given section of the installation's settings before
// any program starts. The console then comes up with the barrier already configured, without
// typing it on the settings tab.
void writeBarrier(const Installation& inst, const char* section,
                  const QList<std::pair<const char*, QString>>& keys) {
    for (const auto& [key, value] : keys)
        inst.settings().write_setting(QString::fromLatin1(section), QString::fromLatin1(key), value);
}

// Lets everything the program put off to the event loop's next turn run.
void settle() {
    // The zero-delay single shot is queued behind everything already posted, and QTRY_VERIFY spins
    // the event loop until it fires. By then earlier posted work has run, which is what the checks
    // that something did not happen rely on.
    bool done = false;
    QTimer::singleShot(0, [&done]() { done = true; });
    QTRY_VERIFY(done);
}

// Gives an empty string when the file cannot be opened, so callers get text either way.
QString fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A console shown on one of its tabs.
struct Console {
    // Starts the program, puts the tab widget "pgc1" on the named page and shows the console.
    // Dialogs recorded during start are then cleared, so a test's checks on inst.dialogs see only
    // what its own actions raised.
    Console(Installation& inst, const char* tab) : inst(inst) {
        program = inst.start();
        c = program->console();
        child<QTabWidget>(c, "pgc1")->setCurrentWidget(child<QWidget>(c, tab));
        c->show();
        inst.dialogs.clear();
    }
    template <class W>
    W* get(const char* name) const {
        return child<W>(c, name);
    }
    QLineEdit* field(const char* gate, const char* name) const {
        return get<QLineEdit>(fieldName(gate, name).constData());
    }
    // Clears first so the field ends up holding exactly text. With an empty text the field is just
    // left empty, which is how a barrier's device is removed.
    void type(QLineEdit* edit, const QString& text) {
        edit->clear();
        test::typeText(edit, text);
    }
    void press(const char* button) { get<QPushButton>(button)->click(); }
    // A hidden label reads as an empty string, so a red line that is hidden and one that is
    // emptied both compare equal to QString().
    QString redLine() const {
        const auto* line = get<QLabel>("Label_netdrive");
        return line->isHidden() ? QString() : line->text();
    }

    // The installation outlives the console: each test makes it first and keeps it to the end.
    Installation& inst;
    // Owns the running program; resetting it ends that program and leaves c pointing at a console
    // that no longer exists.
    std::unique_ptr<Program> program;
    OperatorConsole* c = nullptr;
};

}  // namespace

class ConsoleBarriersTest : public QObject {
    Q_OBJECT
private slots:
    // The default locale is Russian for every test, matching the Russian texts and formats that
    // are compared below.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void fieldsComeIntoForceWhenSaved();
    void checkSaysWhatCameOfIt_data();
    void checkSaysWhatCameOfIt();
    void staffOpeningRefusals_data();
    void staffOpeningRefusals();
    void failedStaffOpeningIsListedAndRepeated();
    void staffOpeningPulsesTheCoil();
    void redLineNamesTheBarriers();
    void terminalOfThatGateSendsToStaff_data();
    void terminalOfThatGateSendsToStaff();
};

// The test types an entry barrier on the settings tab, then presses btn_options to save. Typed
// text reaches the settings at once, but the barrier object and the ini keys only come with the
// save. After a restart, the fields show what was saved.
void ConsoleBarriersTest::fieldsComeIntoForceWhenSaved() {
    Installation inst;
    Console con(inst, "ts2");
    Site& site = con.program->site();
    // A new installation has no barrier, so the cash tab's barrier box starts hidden.
    QVERIFY(!site.barriers().any());
    // No barrier: nothing of one on the cash tab.
    QVERIFY(con.get<QGroupBox>("barrierBox")->isHidden());

    con.type(con.field("In", "Device"), kSilentBoard);
    con.type(con.field("In", "Unit"), QStringLiteral("3"));
    con.type(con.field("In", "OpenCoil"), QStringLiteral("2"));
    con.type(con.field("In", "LoopInput"), QStringLiteral("0"));
    // Each field is in the settings as typed; the barrier is not made before the save.
    const BarrierSettingsText typed = site.settings().barrierText(BarrierGate::In);
    QCOMPARE(typed.device, kSilentBoard);
    QCOMPARE(typed.unit, QStringLiteral("3"));
    QCOMPARE(typed.openCoil, QStringLiteral("2"));
    QCOMPARE(typed.loopInput, QStringLiteral("0"));
    QCOMPARE(typed.pulseMs, QString());
    QVERIFY(!site.barriers().any());

    // btn_options is the save; it must raise no error dialog for these values.
    con.press("btn_options");
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join('\n')));
    const SettingsFile ini = inst.settings();
    QCOMPARE(ini.read_setting(QStringLiteral("barrier_in"), QStringLiteral("device")), kSilentBoard);
    QCOMPARE(ini.read_setting(QStringLiteral("barrier_in"), QStringLiteral("unit")), QStringLiteral("3"));
    QCOMPARE(ini.read_setting(QStringLiteral("barrier_in"), QStringLiteral("open_coil")),
             QStringLiteral("2"));
    QCOMPARE(ini.read_setting(QStringLiteral("barrier_in"), QStringLiteral("loop_input")),
             QStringLiteral("0"));
    // Only what is set is written: no empty keys, no section for the exit without a barrier.
    const QString text = fileText(ini.path());
    QVERIFY2(!text.contains(QStringLiteral("pulse_ms")) && !text.contains(QStringLiteral("emergency_input")),
             qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("[barrier_out]")), qPrintable(text));

    // The saved strings are parsed: unit "3" becomes 3, and loop input "0" becomes an optional
    // holding 0, which is distinct from having no loop input.
    GateBarrier* in = site.barriers().barrier(BarrierGate::In);
    QVERIFY(in);
    QCOMPARE(in->settings().unit, 3);
    QCOMPARE(in->settings().openCoil, 2);
    QCOMPARE(in->settings().loopInput, std::optional<int>(0));
    QVERIFY(!site.barriers().barrier(BarrierGate::Out));
    // Once a barrier exists, the cash tab's barrier box is shown.
    QVERIFY(!con.get<QGroupBox>("barrierBox")->isHidden());

    // The next start shows what was saved.
    con.program.reset();
    // A second program starts from the same installation directory, so its fields come from the
    // ini written above.
    Console again(inst, "ts2");
    // For all seven fields in kFields, the entry shows the ini's value for that key, and the exit,
    // never configured, shows empty text.
    for (const auto& [field, key] : kFields) {
        QCOMPARE(again.field("In", field)->text(),
                 ini.read_setting(QStringLiteral("barrier_in"), QString::fromLatin1(key)));
        QCOMPARE(again.field("Out", field)->text(), QString());
    }
}

// Each row gives the gate, the device, unit and coil typed, and the exact report the check button
// must produce. An empty unit with a device and coil set still reaches the board, which is
// refused. Unit 0 falls outside 1 to 247. An empty coil is reported by its key, and an empty
// device means no barrier at all.
void ConsoleBarriersTest::checkSaysWhatCameOfIt_data() {
    QTest::addColumn<QString>("gate");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("coil");
    QTest::addColumn<QString>("report");
    QTest::newRow("nobody listens") << "In" << kSilentBoard << ""
                                    << "0" << QStringLiteral("Плата tcp:127.0.0.1:1 не отвечает.");
    QTest::newRow("unit 0") << "Out" << kSilentBoard << "0"
                            << "0" << QStringLiteral("[barrier_out] unit: «0» — нужно целое от 1 до 247");
    QTest::newRow("no open coil") << "In" << kSilentBoard << "1"
                                  << ""
                                  << QStringLiteral("[barrier_in] open_coil: не задан номер реле открытия");
    QTest::newRow("no device") << "Out"
                               << ""
                               << ""
                               << "" << QStringLiteral("Плата не задана: шлагбаума нет.");
}

// Types one row's values, presses that gate's check button and waits for the report. Then it
// checks that the check built no barrier and that editing any field clears the report.
void ConsoleBarriersTest::checkSaysWhatCameOfIt() {
    QFETCH(QString, gate);
    QFETCH(QString, device);
    QFETCH(QString, unit);
    QFETCH(QString, coil);
    QFETCH(QString, report);
    Installation inst;
    Console con(inst, "ts2");
    // The gate column is turned into Latin-1 bytes so it can be fed to fieldName.
    const QByteArray g = gate.toLatin1();
    con.type(con.field(g, "Device"), device);
    con.type(con.field(g, "Unit"), unit);
    con.type(con.field(g, "OpenCoil"), coil);
    auto* check = con.get<QPushButton>(fieldName(g, "Check").constData());
    auto* result = con.get<QLabel>(fieldName(g, "CheckResult").constData());
    check->click();
    // The check works asynchronously, since it may have to reach a board, so the report is awaited
    // for up to ten seconds. Afterwards the button must be enabled again.
    QTRY_COMPARE_WITH_TIMEOUT(result->text(), report, 10000);
    QVERIFY(check->isEnabled());
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join('\n')));
    // A check puts nothing in force.
    QVERIFY(!con.program->site().barriers().any());
    // A field typed since takes the report back: it was of other values.
    con.type(con.field(g, "PassageSeconds"), QStringLiteral("30"));
    QCOMPARE(result->text(), QString());
}

// Each row says whether a shift is open, the barrierGate combo index (0 entry, 1 exit), the reason
// typed and the one error expected. Only the entry has a barrier in this test, so index 1 picks a
// gate without one.
void ConsoleBarriersTest::staffOpeningRefusals_data() {
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("gate");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("error");
    QTest::newRow("no shift") << false << 0 << QStringLiteral("Сбой оплаты")
                              << QStringLiteral(
                                     "Смена не открыта: шлагбаум открывает кассир открытой смены.");
    // A reason of spaces only counts as no reason.
    QTest::newRow("no reason") << true << 0 << QStringLiteral("   ")
                               << QStringLiteral("Укажите причину открытия шлагбаума.");
    QTest::newRow("gate without a barrier") << true << 1 << QStringLiteral("Спецтранспорт")
                                            << QStringLiteral("У выезда нет шлагбаума в настройках.");
}

// Every refusal must raise exactly one error dialog, leave the status label empty and write no row
// into tbarrier.
void ConsoleBarriersTest::staffOpeningRefusals() {
    QFETCH(bool, shift);
    QFETCH(int, gate);
    QFETCH(QString, reason);
    QFETCH(QString, error);
    Installation inst;
    // The entry barrier points at a board nobody listens on. Only device and open coil are
    // written, which is enough for the cash tab "ts4" to show the barrier box.
    writeBarrier(inst, "barrier_in", {{"device", kSilentBoard}, {"open_coil", QStringLiteral("0")}});
    Console con(inst, "ts4");
    QVERIFY(!con.get<QGroupBox>("barrierBox")->isHidden());
    // A shift is opened by cashier name with a zero float through the cash tab's own button.
    if (shift) {
        con.get<QLineEdit>("cashCashier")->setText(QStringLiteral("Петрова"));
        con.get<QLineEdit>("cashAmount")->setText(QStringLiteral("0"));
        con.press("cashOpenShift");
    }
    con.get<QComboBox>("barrierGate")->setCurrentIndex(gate);
    con.get<QComboBox>("barrierReason")->setEditText(reason);
    con.press("barrierOpen");
    QCOMPARE(inst.dialogs.errors, QStringList{error});
    QCOMPARE(con.get<QLabel>("barrierStatus")->text(), QString());
    QCOMPARE(test::RawConnection(inst.dbPath()).value(QStringLiteral("select count(*) from tbarrier")),
             QStringLiteral("0"));
}

// Opens a shift, then asks for the entry barrier on the silent board. The failed opening is
// stored, shown in barrierFailed, and repeated from there as a new stored row.
void ConsoleBarriersTest::failedStaffOpeningIsListedAndRepeated() {
    // A board that does not answer fails the opening at once; it is kept, listed and tried again.
    Installation inst;
    writeBarrier(inst, "barrier_in", {{"device", kSilentBoard}, {"open_coil", QStringLiteral("0")}});
    Console con(inst, "ts4");
    con.get<QLineEdit>("cashCashier")->setText(QStringLiteral("Петрова"));
    con.get<QLineEdit>("cashAmount")->setText(QStringLiteral("0"));
    con.press("cashOpenShift");
    auto* failed = con.get<QTableWidget>("barrierFailed");
    QCOMPARE(failed->rowCount(), 0);
    // Repeat is disabled while the failed list is empty.
    QVERIFY(!con.get<QPushButton>("barrierRepeat")->isEnabled());

    auto* reason = con.get<QComboBox>("barrierReason");
    QCOMPARE(reason->currentText(), QString());  // none until staff give one
    reason->setCurrentText(QStringLiteral("Сбой оплаты"));
    con.press("barrierOpen");
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join('\n')));
    const QString status = con.get<QLabel>("barrierStatus")->text();
    // Only the start of the status is compared; the rest follows the failure.
    QVERIFY2(status.startsWith(QStringLiteral("Шлагбаум въезда не открылся")), qPrintable(status));
    // After an opening, the reason combo is emptied again for the next one.
    QCOMPARE(reason->currentText(), QString());

    // The row's fields are joined with '|': gate "in", cause "staff", who comes from the open
    // shift's cashier, then the reason and ok 0 for the failure.
    test::RawConnection raw(inst.dbPath());
    QCOMPARE(
        raw.value(QStringLiteral("select gate || '|' || cause || '|' || who || '|' || reason || '|' || ok "
                                 "from tbarrier")),
        QStringLiteral("in|staff|Петрова|Сбой оплаты|0"));
    QCOMPARE(failed->rowCount(), 1);
    // The fixture clock reads 10:00:00 here. The third column is empty for this staff opening, and
    // the last column shows the same error text that was stored.
    QCOMPARE(failed->item(0, 0)->text(), QStringLiteral("10:00:00"));
    QCOMPARE(failed->item(0, 1)->text(), QStringLiteral("въезд"));
    QCOMPARE(failed->item(0, 2)->text(), QStringLiteral("сотрудник, Петрова, Сбой оплаты"));
    QCOMPARE(failed->item(0, 3)->text(), QString());
    QCOMPARE(failed->item(0, 4)->text(), raw.value(QStringLiteral("select error from tbarrier")));

    // The clock moves 60 seconds on so the repeat carries 10:01:00. Finding that time in row 0
    // shows the newer failure is listed first.
    inst.clock.advance(60);
    failed->selectRow(0);
    QVERIFY(con.get<QPushButton>("barrierRepeat")->isEnabled());
    con.press("barrierRepeat");
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join('\n')));
    // Repeated as a row of its own, with the same cause, who and reason; it failed as well.
    QCOMPARE(raw.value(QStringLiteral("select count(*) from tbarrier where cause='staff' and who='Петрова' "
                                      "and reason='Сбой оплаты' and ok=0")),
             QStringLiteral("2"));
    QCOMPARE(failed->rowCount(), 2);
    QCOMPARE(failed->item(0, 0)->text(), QStringLiteral("10:01:00"));
    QVERIFY(
        con.get<QLabel>("barrierStatus")->text().startsWith(QStringLiteral("Шлагбаум въезда не открылся")));
}

// Drives a simulated board: a staff opening must write one on-off pulse to unit 2's coil 3 and
// store ok=1. With the board stopped, the opening fails and is listed. After a restart, repeating
// it pulses the coil and removes it from the list.
void ConsoleBarriersTest::staffOpeningPulsesTheCoil() {
    // The entry's barrier on unit 2's coil 3 of a board of the test's own.
    BoardSimulator board({.units = {2}});
    QVERIFY2(board.isReady(), qPrintable(board.error()));
    Installation inst;
    writeBarrier(inst, "barrier_in",
                 {{"device", board.device()},
                  {"unit", QStringLiteral("2")},
                  {"open_coil", QStringLiteral("3")},
                  {"pulse_ms", QStringLiteral("200")}});
    Console con(inst, "ts4");
    GateBarrier* in = con.program->site().barriers().barrier(BarrierGate::In);
    QVERIFY(in);
    // The barrier reaches its board asynchronously, so the test waits until it answers before
    // opening anything.
    QTRY_VERIFY_WITH_TIMEOUT(in->answering(), 10000);
    con.get<QLineEdit>("cashCashier")->setText(QStringLiteral("Петрова"));
    con.get<QLineEdit>("cashAmount")->setText(QStringLiteral("0"));
    con.press("cashOpenShift");
    // Collects, in order, every value written to unit 2's coil 3.
    const auto pulses = [&board]() {
        QList<bool> values;
        for (const test::CoilWrite& w : board.writes(2, 3))
            values << w.value;
        return values;
    };
    // One opening must add exactly an on write followed by an off write.
    const QList<bool> pulse{true, false};
    const QList<bool> before = pulses();  // the coil kept off as the board was reached

    con.get<QComboBox>("barrierReason")->setCurrentText(QStringLiteral("Машина сотрудника"));
    con.press("barrierOpen");
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join('\n')));
    // Checks are made against before + pulse so only this opening's writes count. They arrive
    // asynchronously, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(pulses(), before + pulse, 10000);
    QTRY_COMPARE(con.get<QLabel>("barrierStatus")->text(),
                 QStringLiteral("Шлагбаум въезда открыт (сотрудник, Петрова, Машина сотрудника)."));
    test::RawConnection raw(inst.dbPath());
    // coalesce turns the missing visit of a staff opening into an empty last field.
    QCOMPARE(
        raw.value(QStringLiteral("select gate || '|' || cause || '|' || who || '|' || reason || '|' || ok "
                                 "|| '|' || coalesce(visit_id, '') from tbarrier")),
        QStringLiteral("in|staff|Петрова|Машина сотрудника|1|"));

    // The board switched off: the opening fails and is offered again; once the board is back, the
    // repeat pulses the coil and the failure is made good, so it leaves the list.
    board.stop();
    // Waits until the barrier sees the board gone, so the next opening fails instead of reaching
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(!in->answering(), 10000);
    con.get<QComboBox>("barrierReason")->setCurrentText(QStringLiteral("Спецтранспорт"));
    con.press("barrierOpen");
    auto* failed = con.get<QTableWidget>("barrierFailed");
    // The failure is listed right after the press, with no waiting, because a board that does not
    // answer fails the opening at once.
    QCOMPARE(failed->rowCount(), 1);
    QCOMPARE(failed->item(0, 2)->text(), QStringLiteral("сотрудник, Петрова, Спецтранспорт"));
    QVERIFY(board.restart());
    QTRY_VERIFY_WITH_TIMEOUT(in->answering(), 10000);
    // A new baseline is taken because reconnecting may itself write to the coil.
    const QList<bool> afterRestart = pulses();
    failed->selectRow(0);
    con.press("barrierRepeat");
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join('\n')));
    QTRY_COMPARE_WITH_TIMEOUT(pulses(), afterRestart + pulse, 10000);
    // A successful repeat removes its failure from the list, and exactly one row with this reason
    // is stored as ok, the repeat's.
    QTRY_COMPARE(failed->rowCount(), 0);
    QCOMPARE(raw.value(QStringLiteral("select count(*) from tbarrier where cause='staff' and "
                                      "reason='Спецтранспорт' and who='Петрова' and ok=1")),
             QStringLiteral("1"));
}

// The entry points at the silent board, and the exit has an invalid unit 0. The red line on "ts1"
// must carry every line the site reports for its barriers. After both devices are cleared and
// saved, the line goes empty.
void ConsoleBarriersTest::redLineNamesTheBarriers() {
    Installation inst;
    writeBarrier(inst, "barrier_in", {{"device", kSilentBoard}, {"open_coil", QStringLiteral("0")}});
    writeBarrier(inst, "barrier_out", {{"device", kSilentBoard}, {"unit", QStringLiteral("0")}});
    Console con(inst, "ts1");
    Site& site = con.program->site();
    // The entry's failure to reach its board is found later, so the test waits until the site has
    // lines and the red line names the entry.
    QTRY_VERIFY(!site.barrierLines().isEmpty());
    QTRY_VERIFY2(con.redLine().contains(QStringLiteral("Шлагбаум въезда: ")), qPrintable(con.redLine()));
    for (const QString& line : site.barrierLines())
        QVERIFY2(con.redLine().contains(line), qPrintable(con.redLine() + QStringLiteral(" / ") + line));
    // The exit's settings error is reported by section and key.
    QVERIFY2(con.redLine().contains(QStringLiteral("[barrier_out] unit")), qPrintable(con.redLine()));

    // Without barriers the red line takes it all back.
    child<QTabWidget>(con.c, "pgc1")->setCurrentWidget(child<QWidget>(con.c, "ts2"));
    // An empty device means no barrier, so after the save neither gate has one.
    con.type(con.field("In", "Device"), QString());
    con.type(con.field("Out", "Device"), QString());
    con.press("btn_options");
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join('\n')));
    QCOMPARE(site.barrierLines(), QStringList());
    QCOMPARE(con.redLine(), QString());
}

// Rows pair the terminal's mode with the failed opening's gate. A message is expected only when
// the two match.
void ConsoleBarriersTest::terminalOfThatGateSendsToStaff_data() {
    QTest::addColumn<bool>("exitMode");
    QTest::addColumn<bool>("exitGate");
    QTest::addColumn<bool>("told");
    QTest::newRow("entry terminal, entry barrier") << false << false << true;
    QTest::newRow("entry terminal, exit barrier") << false << true << false;
    QTest::newRow("exit terminal, exit barrier") << true << true << true;
    QTest::newRow("exit terminal, entry barrier") << true << false << false;
}

// Fakes the site's barrierNotOpened signal for one gate. A terminal that is not open shows
// nothing, and an open one shows the message only if it serves that gate.
void ConsoleBarriersTest::terminalOfThatGateSendsToStaff() {
    QFETCH(bool, exitMode);
    QFETCH(bool, exitGate);
    QFETCH(bool, told);
    Installation inst;
    Console con(inst, "ts1");
    GateTerminal* t = con.program->terminal();
    // The terminal gets a fixed 1024×768 work area instead of the screen it runs on.
    t->workArea = []() { return QRect(0, 0, 1024, 768); };
    auto* message = child<QLabel>(t, "Label1");
    // A failed opening: the exit is paired with a payment cause, the entry with a ticket, each for
    // visit 1.
    BarrierOpening o;
    o.gate = exitGate ? BarrierGate::Out : BarrierGate::In;
    o.cause = exitGate ? OpeningCause::Payment : OpeningCause::Ticket;
    o.visitId = 1;
    o.ok = false;
    o.error = QStringLiteral("нет ответа");
    const QString text = QStringLiteral("Шлагбаум не открылся. Обратитесь к администратору.");

    // A terminal that is not open is told nothing.
    emit con.program->site().barrierNotOpened(o);
    // Nothing should change, so the test lets the event loop finish before checking the message is
    // absent.
    settle();
    QVERIFY(message->text() != text);

    // SCButton7 opens the terminal in exit mode, SCButton6 in entry mode.
    con.press(exitMode ? "SCButton7" : "SCButton6");
    QVERIFY(t->isVisible());
    emit con.program->site().barrierNotOpened(o);
    if (told) {
        QTRY_COMPARE(message->text(), text);
        QVERIFY(message->isVisible());
    } else {
        settle();
        QVERIFY(message->text() != text);
    }
}

QTEST_MAIN(ConsoleBarriersTest)
#include "test_console_barriers.moc"
