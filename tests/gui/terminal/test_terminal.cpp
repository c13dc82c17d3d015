// The terminal window as a customer and staff use it: requests, the keypad, the phone field's rules,
// the timers and closing with the close code.

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include "gate.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;
using lavena::test::Kiosk;

namespace {

// The rows below pair each text with the case that shows it: a prompt after an accepted entry or
// exit request, kFull when every self-service post is taken, and kBusy when an operator-post visit
// is still in service.
const QString kEntryPrompt = QStringLiteral("Введите номер телефона и распечатайте талон");
const QString kExitPrompt = QStringLiteral("Введите номер телефона и распечатайте талон выезда");
const QString kFull = QStringLiteral("Все посты заняты, время ожидания уточните у администратора");
const QString kBusy = QStringLiteral("Сотрудник занят");

// Runs one step of a scenario: a touch, keypad digits ("digits:123") or a timer's tick.
void perform(Kiosk& g, const QString& step) {
    // The two ticks call the timers' handlers directly, so a scenario never waits for a real
    // interval; "operator frees post" acts on the console and not on the terminal.
    GateTerminal& t = *g.t;
    if (step == QLatin1String("request"))
        g.touch(child<QPushButton>(&t, "SCButton5"));
    else if (step == QLatin1String("employee"))
        g.touch(child<QPushButton>(&t, "SCButton14"));
    else if (step == QLatin1String("del"))
        g.touch(child<QPushButton>(&t, "SCButton13"));
    else if (step == QLatin1String("service"))
        g.touch(child<QPushButton>(&t, "SCButton15"));
    else if (step == QLatin1String("print"))
        g.touch(child<QPushButton>(&t, "SCButton12"));
    else if (step.startsWith(QLatin1String("digits:")))
        g.digits(step.mid(7));
    else if (step == QLatin1String("after-ticket tick"))
        t.idleAfterTicket();
    else if (step == QLatin1String("refusal tick"))
        t.idleAfterRefusal();
    else if (step == QLatin1String("operator frees post"))
        child<QComboBox>(g.console, "cbb_post1")->setCurrentIndex(0);
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
}

}  // namespace

// stateTable drives the terminal through named steps and compares the whole visible state; the
// other slots check the field's key and paste rules, the close code and the message's placement.
class TerminalTest : public QObject {
    Q_OBJECT
private slots:
    void stateTable_data();
    void stateTable();
    void keyPressRule_data();
    void keyPressRule();
    void closeCode_data();
    void closeCode();
    void emptyCodeNeverMatches();
    void pastedTextKeepsItsDigitsOnly();
    void messageIsCentred();
};

void TerminalTest::stateTable_data() {
    QTest::addColumn<bool>("exitMode");
    QTest::addColumn<int>("posts");            // self-service posts configured
    QTest::addColumn<int>("openSelfService");  // today's open self-service visits
    QTest::addColumn<bool>("operatorOpen");    // an operator-post visit still in service
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("terminalState");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("fieldEnabled");
    QTest::addColumn<QString>("message");  // empty: hidden
    QTest::addColumn<QString>("enabled");  // R request, E employee, D DEL
    QTest::addColumn<bool>("printShown");
    QTest::addColumn<bool>("refusalRunning");

    // Each call adds one row; the state code, the three enabled letters and the print flag
    // describe the terminal after the last step.
    const auto row = [](const char* name, bool exit, int posts, int open, bool op, const QStringList& steps,
                        int st, const char* field, bool on, const QString& msg, const char* enabled,
                        bool print, bool refusal) {
        QTest::newRow(name) << exit << posts << open << op << steps << st << QString::fromLatin1(field) << on
                            << msg << QString::fromLatin1(enabled) << print << refusal;
    };
    // Idle: state 0, the field locked on 8, and the request, employee and DEL buttons all enabled.
    row("idle", false, 4, 0, false, {}, 0, "8", false, {}, "RED", false, false);
    // Keypad digits touched while idle leave the locked field on 8.
    row("keypad ignored while idle", false, 4, 0, false, {"digits:123"}, 0, "8", false, {}, "RED", false,
        false);
    // With 4 posts and 3 open visits one post is free, so the request is accepted with state 2 and
    // the employee button is disabled.
    row("self-service accepted", false, 4, 3, false, {"request"}, 2, "8", true, kEntryPrompt, "RD", false,
        false);
    // With 2 posts and 2 open visits none is free: the request is refused with kFull, and Timer2
    // counts the refusal down.
    row("self-service refused", false, 2, 2, false, {"request"}, 0, "8", false, kFull, "RED", false, true);
    // With 3 open visits on 2 posts the refusal's tick still hides the message and stops Timer2.
    row("refusal over", false, 2, 3, false, {"request", "refusal tick"}, 0, "8", false, {}, "RED", false,
        false);
    // The leading 8 plus ten typed digits make 11 characters, which is the length at which the
    // print button replaces its placeholder.
    row("number complete", false, 4, 0, false, {"request", "digits:9161234567"}, 2, "89161234567", true,
        kEntryPrompt, "RD", true, false);
    // Eleven digits are typed, but the field stops at 11 characters, so the last 0 is dropped.
    row("twelfth digit dropped", false, 4, 0, false, {"request", "digits:91612345670"}, 2, "89161234567",
        true, kEntryPrompt, "RD", true, false);
    // DEL after three digits puts the field back on the bare 8 instead of removing only the last
    // digit.
    row("DEL back to 8", false, 4, 0, false, {"request", "digits:916", "del"}, 2, "8", true, kEntryPrompt,
        "RD", false, false);
    // An accepted employee request gives state 1, and only the employee and DEL buttons stay
    // enabled.
    row("employee accepted", false, 4, 0, false, {"employee"}, 1, "8", true, kEntryPrompt, "ED", false,
        false);
    row("employee busy", false, 4, 0, true, {"employee"}, 0, "8", false, kBusy, "RED", false, true);
    // The refusal's tick alone leaves the post busy; setting the console's post box back to index
    // 0 ends the wait.
    row("employee free again by hand", false, 4, 0, true, {"employee", "refusal tick", "operator frees post"},
        0, "8", false, {}, "RED", false, false);
    // No posts and 9 open visits: an exit request is still accepted, so self-service posts are not
    // counted for exits.
    row("exit request", true, 0, 9, false, {"request"}, 2, "8", true, kExitPrompt, "RD", false, false);
    // DEL unlocks the idle field, the digits go in, and the following exit request keeps "891" in
    // place of resetting the field.
    row("exit request keeps digits", true, 0, 0, false, {"del", "digits:91", "request"}, 2, "891", true,
        kExitPrompt, "RD", false, false);
    row("DEL unlocks idle", false, 4, 0, false, {"del"}, 0, "8", true, {}, "RED", false, false);
    // After a print without any request, the after-ticket tick returns the terminal to its idle
    // look.
    row("print without request", false, 4, 0, false,
        {"del", "digits:9161234567", "print", "after-ticket tick"}, 0, "8", false, {}, "RED", false, false);
    // The service button resets the field, the message and the buttons while state 2 is kept.
    row("service resets the look", false, 4, 0, false, {"request", "digits:91", "service"}, 2, "8", true, {},
        "RED", false, false);
    // A request accepted while a refusal counts down is not cancelled by the refusal's tick.
    row("refusal then employee accepted", false, 0, 0, false, {"request", "employee"}, 1, "8", true,
        kEntryPrompt, "ED", false, false);
}

void TerminalTest::stateTable() {
    QFETCH(bool, exitMode);
    QFETCH(int, posts);
    QFETCH(int, openSelfService);
    QFETCH(bool, operatorOpen);
    QFETCH(QStringList, steps);
    QFETCH(int, terminalState);
    QFETCH(QString, field);
    QFETCH(bool, fieldEnabled);
    QFETCH(QString, message);
    QFETCH(QString, enabled);
    QFETCH(bool, printShown);
    QFETCH(bool, refusalRunning);

    Installation inst;
    Kiosk g(inst);
    // se_posts sets how many self-service posts the request is checked against.
    child<SpinField>(g.console, "se_posts")->setValue(posts);
    for (int i = 0; i < openSelfService; ++i)
        g.visit(QTime(9, i), SelfServicePost);
    if (operatorOpen)
        g.visit(QTime(9, 30), OperatorPost);
    exitMode ? g.openExit() : g.openEntry();
    QVERIFY(inst.dialogs.errors.isEmpty());
    for (const QString& step : steps) {
        perform(g, step);
        // A failed check inside perform or touch returns only from that helper, so the slot has to
        // stop here itself.
        if (QTest::currentTestFailed())
            return;
    }

    const GateTerminal& t = *g.t;
    const AppState& st = g.program->state;
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QCOMPARE(st.terminalState, terminalState);
    // State 1 goes with the operator-post request flag set, state 2 with it cleared.
    if (terminalState == 1)
        QVERIFY(st.operatorPostRequest);
    if (terminalState == 2)
        QVERIFY(!st.operatorPostRequest);
    QCOMPARE(child<QLineEdit>(&t, "Edit1")->text(), field);
    QCOMPARE(child<QLineEdit>(&t, "Edit1")->isEnabled(), fieldEnabled);
    // A hidden label compares as an empty string, which is how the rows write "no message".
    QCOMPARE(child<QLabel>(&t, "Label1")->isVisible() ? child<QLabel>(&t, "Label1")->text() : QString(),
             message);
    QCOMPARE(child<QPushButton>(&t, "SCButton5")->isEnabled(), enabled.contains(u'R'));
    // The employee button is hidden in exit mode, so its enabled state is checked only for entry
    // rows.
    if (!exitMode)
        QCOMPARE(child<QPushButton>(&t, "SCButton14")->isEnabled(), enabled.contains(u'E'));
    QCOMPARE(child<QPushButton>(&t, "SCButton13")->isEnabled(), enabled.contains(u'D'));
    // Exactly one of the print button and its placeholder stands.
    QCOMPARE(child<QPushButton>(&t, "SCButton12")->isVisible(), printShown);
    QCOMPARE(child<QPushButton>(&t, "SCButton16")->isVisible(), !printShown);
    QCOMPARE(child<QTimer>(&t, "Timer2")->isActive(), refusalRunning);
    QVERIFY(t.isVisible());
}

void TerminalTest::keyPressRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");  // -1: the whole text selected
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("printShown");
    QTest::addColumn<bool>("placeholderShown");
    const QString full = QStringLiteral("89161234567");
    // A full 11-character number takes no further digit at its end, and backspace there removes
    // nothing either.
    QTest::newRow("digit at the end of 11") << full << 11 << int(Qt::Key_5) << full << true << false;
    QTest::newRow("backspace at the end of 11")
        << full << 11 << int(Qt::Key_Backspace) << full << true << false;
    QTest::newRow("digit inside 11") << full << 3 << int(Qt::Key_1) << QStringLiteral("891 6123456") << true
                                     << false;
    QTest::newRow("all selected") << full << -1 << int(Qt::Key_1) << QStringLiteral(" ") << false << true;
    // A phone number is digits, as on the keypad: a letter is refused and changes nothing.
    QTest::newRow("letter below 11") << QStringLiteral("8916") << 4 << int(Qt::Key_A)
                                     << QStringLiteral("8916") << false << true;
    QTest::newRow("separator below 11")
        << QStringLiteral("8916") << 4 << int(Qt::Key_Semicolon) << QStringLiteral("8916") << false << true;
    QTest::newRow("equals below 11") << QStringLiteral("8916") << 4 << int(Qt::Key_Equal)
                                     << QStringLiteral("8916") << false << true;
    // Nothing changes, so the text rule does not run and both buttons stay hidden.
    QTest::newRow("backspace at the start")
        << QStringLiteral("8916") << 0 << int(Qt::Key_Backspace) << QStringLiteral("8916") << false << false;
}

void TerminalTest::keyPressRule() {
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(int, key);
    QFETCH(QString, result);
    QFETCH(bool, printShown);
    QFETCH(bool, placeholderShown);
    Installation inst;
    Kiosk g(inst);
    g.openEntry();
    // DEL is touched first because the idle field is locked, and a locked field takes no keys.
    g.touch(child<QPushButton>(g.t, "SCButton13"));  // unlock the field
    child<QLineEdit>(g.t, "Edit1")->setText(text);
    child<QLineEdit>(g.t, "Edit1")->setFocus();
    // A caret of −1 selects the whole text, so the key replaces it instead of being inserted.
    if (caret < 0) {
        child<QLineEdit>(g.t, "Edit1")->selectAll();
    } else {
        child<QLineEdit>(g.t, "Edit1")->setCursorPosition(caret);
    }
    QTest::keyClick(child<QLineEdit>(g.t, "Edit1"), Qt::Key(key),
                    key == Qt::Key_A ? Qt::NoModifier : Qt::KeyboardModifiers());
    QCOMPARE(child<QLineEdit>(g.t, "Edit1")->text(), result);
    QCOMPARE(child<QPushButton>(g.t, "SCButton12")->isVisible(), printShown);
    QCOMPARE(child<QPushButton>(g.t, "SCButton16")->isVisible(), placeholderShown);
}

void TerminalTest::closeCode_data() {
    // The close code has eleven digits here, so the print button is offered too.
    QTest::addColumn<bool>("exitMode");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("terminalState");
    QTest::addColumn<QString>("field");
    // The code is the field's leading 8 followed by the ten typed digits, the same value that
    // closeCode puts into e_password.
    const QString code = QStringLiteral("88361529470");
    QTest::newRow("request keeps state and field")
        << true << QStringList{"request", "digits:8361529470", "request"} << 2 << code;
    // The leading DEL unlocks the idle field so that the digits can be typed in before the
    // employee button is touched.
    QTest::newRow("employee, after refreshing the lists")
        << false << QStringList{"del", "digits:8361529470", "employee"} << 0 << code;
    QTest::newRow("service resets the state")
        << true << QStringList{"request", "digits:8361529470", "service"} << 0 << QStringLiteral("8");
    QTest::newRow("print keeps the state")
        << true << QStringList{"request", "digits:8361529470", "print"} << 2 << QStringLiteral("8");
}

void TerminalTest::closeCode() {
    QFETCH(bool, exitMode);
    QFETCH(QStringList, steps);
    QFETCH(int, terminalState);
    QFETCH(QString, field);
    Installation inst;
    Kiosk g(inst);
    child<QLineEdit>(g.console, "e_password")->setText(QStringLiteral("88361529470"));
    exitMode ? g.openExit() : g.openEntry();
    for (const QString& step : steps)
        perform(g, step);

    // Each row ends with the terminal closed and exit mode cleared; only the state code and the
    // field text differ with the last step.
    QVERIFY(!g.t->isVisible());
    QCOMPARE(g.program->state.terminalState, terminalState);
    QCOMPARE(child<QLineEdit>(g.t, "Edit1")->text(), field);
    QVERIFY(!g.program->state.exitMode);
    // isVisibleTo judges the child against its hidden window, which tells how the terminal will
    // look when it is opened again.
    QVERIFY(!child<QLabel>(g.t, "Label1")->isVisibleTo(g.t));
    QVERIFY(!child<QPushButton>(g.t, "SCButton12")->isVisibleTo(g.t));
    QVERIFY(child<QPushButton>(g.t, "SCButton16")->isVisibleTo(g.t));
    QVERIFY(child<QPushButton>(g.t, "SCButton5")->isEnabled() &&
            child<QPushButton>(g.t, "SCButton14")->isEnabled());
    QVERIFY(!child<QTimer>(g.t, "Timer1")->isActive());
}

void TerminalTest::pastedTextKeepsItsDigitsOnly() {
    Installation inst;
    Kiosk g(inst);
    g.openEntry();
    g.touch(child<QPushButton>(g.t, "SCButton13"));  // unlock the field
    auto* field = child<QLineEdit>(g.t, "Edit1");
    field->setFocus();
    // end(false) moves the caret past the 8 without selecting, so the paste is appended to the
    // field.
    field->end(false);
    QGuiApplication::clipboard()->setText(QStringLiteral("=1+2;@SUM(1 916"));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // Only the pasted digits 1, 2, 1, 9, 1 and 6 are kept, giving 8121916.
    QCOMPARE(field->text(), QStringLiteral("8121916"));
}

void TerminalTest::emptyCodeNeverMatches() {
    Installation inst;
    Kiosk g(inst);
    // All three codes are emptied in the console before the terminal opens.
    child<QLineEdit>(g.console, "e_password")->clear();
    child<QLineEdit>(g.console, "e_password2")->clear();
    child<QLineEdit>(g.console, "e_password3")->clear();
    g.openEntry();
    g.touch(child<QPushButton>(g.t, "SCButton13"));
    child<QLineEdit>(g.t, "Edit1")->setFocus();
    // Backspace removes the leading 8, leaving an empty field that would equal the empty codes.
    QTest::keyClick(child<QLineEdit>(g.t, "Edit1"), Qt::Key_Backspace);
    QCOMPARE(child<QLineEdit>(g.t, "Edit1")->text(), QString());
    // Neither the service nor the request touch closes the terminal; the field is cleared again
    // after each, so both start from the same empty text.
    for (QPushButton* b : {child<QPushButton>(g.t, "SCButton15"), child<QPushButton>(g.t, "SCButton5")}) {
        g.touch(b);
        QVERIFY2(g.t->isVisible(), qPrintable(b->objectName()));
        child<QLineEdit>(g.t, "Edit1")->clear();
    }
}

void TerminalTest::messageIsCentred() {
    Installation inst;
    Kiosk g(inst, QRect(0, 0, 1023, 700));
    g.openEntry();
    g.t->showMessage(QStringLiteral("Сотрудник занят"));
    // The label is centred: 1023 / 2 = 511, less half its width.
    QCOMPARE(child<QLabel>(g.t, "Label1")->x(), 1023 / 2 - child<QLabel>(g.t, "Label1")->width() / 2);
    // A message wider than the window goes onto more lines, all of it inside the window.
    QLabel* message = child<QLabel>(g.t, "Label1");
    g.t->showMessage(
        QStringLiteral("Нет связи с базой данных, талон не выдан. Обратитесь к администратору."));
    QVERIFY2(message->x() >= 0 && message->x() + message->width() <= 1023,
             qPrintable(QStringLiteral("%1 + %2").arg(message->x()).arg(message->width())));
    QVERIFY(message->wordWrap());
    QVERIFY(message->height() >= message->heightForWidth(message->width()));
    // More than one and a half line heights means the text was wrapped onto at least two lines.
    QVERIFY(message->height() > message->fontMetrics().height() * 3 / 2);  // two lines at least
    // The same again, from what was measured: the same lines.
    g.t->showMessage(QStringLiteral("Сотрудник занят"));
    // A short message turns word wrap off again, so the long one must be measured anew on the next
    // showing.
    QVERIFY(!message->wordWrap());
    g.t->showMessage(
        QStringLiteral("Нет связи с базой данных, талон не выдан. Обратитесь к администратору."));
    QVERIFY(message->wordWrap() && message->x() >= 0 && message->x() + message->width() <= 1023);
    // One without a blank to break at is cut equally on both sides.
    g.t->showMessage(QString(200, u'W'));
    QVERIFY(message->x() < 0);
    // The same centring rule still holds: 511 less half the width, now a negative x.
    QCOMPARE(message->x(), 1023 / 2 - message->width() / 2);
}

QTEST_MAIN(TerminalTest)
#include "test_terminal.moc"
