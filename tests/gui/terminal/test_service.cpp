// The terminal's service button with the three staff codes, and the daily report schedule.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include "gate.h"
#include "io/csvreport.h"
#include "io/outbox.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;
using lavena::test::Kiosk;

namespace {

// Runs a test in the installation's directory, where report files are written.
struct InDirectory {
    explicit InDirectory(const QString& dir) : previous(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~InDirectory() { QDir::setCurrent(previous); }
    QString previous;
};

// Nothing may reach a mail server outside: point the mailer at a closed local port.
void noMailServer(Installation& inst) {
    inst.settings().write_setting(QStringLiteral("mail"), QStringLiteral("server"),
                                  QStringLiteral("127.0.0.1:1"));
}

}  // namespace

class ServiceTest : public QObject {
    Q_OBJECT
private slots:
    void codes_data();
    void codes();
    void serviceDuringAfterTicketWait();
    void dailySchedule_data();
    void dailySchedule();
    void dailyReportOfARunningExitGate();
};

void ServiceTest::codes_data() {
    // Every installation has codes of its own: the case names the key, the test reads the code.
    QTest::addColumn<QString>("section");  // empty: digits that are no code
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("certificate");
    QTest::addColumn<bool>("report");
    QTest::newRow("close code") << QStringLiteral("login") << QStringLiteral("password") << true << false
                                << false;
    QTest::newRow("certificate code")
        << QStringLiteral("spravka") << QStringLiteral("password2") << false << true << false;
    QTest::newRow("report code") << QStringLiteral("otchet") << QStringLiteral("password3") << false << false
                                 << true;
    QTest::newRow("no code") << QString() << QString() << false << false << false;
}

void ServiceTest::codes() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, closed);
    QFETCH(bool, certificate);
    QFETCH(bool, report);
    Installation inst;
    noMailServer(inst);
    InDirectory here(inst.dir());
    Kiosk g(inst);
    g.openExit();
    g.touch(child<QPushButton>(g.t, "SCButton5"));  // an exit request is pending
    // The code is typed after the field's leading 8.
    const QString typed =
        section.isEmpty() ? QStringLiteral("123") : inst.settings().read_setting(section, key).mid(1);
    QVERIFY(section.isEmpty() || typed.size() == 8);
    g.touch(child<QPushButton>(g.t, "SCButton15"));
    g.digits(typed);
    g.touch(child<QPushButton>(g.t, "SCButton15"));

    QCOMPARE(!g.t->isVisible(), closed);
    QCOMPARE(child<QLineEdit>(g.t, "Edit1")->text(), QStringLiteral("8"));
    QCOMPARE(g.program->state.terminalState, closed ? 0 : 2);
    QCOMPARE(g.program->state.exitMode, !closed);  // a certificate or report keeps the exit mode
    QCOMPARE(inst.printer.written().size(), certificate ? 1 : 0);
    QTRY_COMPARE(QFile::exists(inst.file(QStringLiteral("11_12_2026_itog.csv"))),
                 report);  // in the background
    if (report)
        QTRY_VERIFY(
            child<QLabel>(g.console, "Label13")->text().startsWith(QStringLiteral("Не отправлено: ")));
    QVERIFY(inst.dialogs.errors.isEmpty());
    if (!closed) {
        QVERIFY(child<QLineEdit>(g.t, "Edit1")->isEnabled());
        QVERIFY(child<QPushButton>(g.t, "SCButton5")->isEnabled() &&
                child<QPushButton>(g.t, "SCButton14")->isEnabled());
        QVERIFY(!child<QLabel>(g.t, "Label1")->isVisible());
    }

    // Equal codes: the close code wins and nothing is printed.
    Installation same;
    Kiosk h(same);
    child<QLineEdit>(h.console, "e_password2")->setText(child<QLineEdit>(h.console, "e_password")->text());
    h.openEntry();
    h.touch(child<QPushButton>(h.t, "SCButton15"));
    h.digits(same.settings().read_setting(QStringLiteral("login"), QStringLiteral("password")).mid(1));
    h.touch(child<QPushButton>(h.t, "SCButton15"));
    QVERIFY(!h.t->isVisible());
    QVERIFY(same.printer.written().isEmpty());
}

void ServiceTest::serviceDuringAfterTicketWait() {
    Installation inst;
    Kiosk g(inst);
    g.openEntry();
    g.touch(child<QPushButton>(g.t, "SCButton5"));
    g.digits(QStringLiteral("9161234567"));
    g.touch(child<QPushButton>(g.t, "SCButton12"));
    QVERIFY(child<QTimer>(g.t, "Timer1")->isActive());
    g.touch(child<QPushButton>(g.t, "SCButton15"));  // finds the customer's number: only the look is reset
    QCOMPARE(child<QLineEdit>(g.t, "Edit1")->text(), QStringLiteral("8"));
    QVERIFY(child<QTimer>(g.t, "Timer1")->isActive());
    g.t->idleAfterTicket();
    QCOMPARE(g.program->state.terminalState, 0);
    QVERIFY(!child<QLineEdit>(g.t, "Edit1")->isEnabled());
}

void ServiceTest::dailySchedule_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QTime>("start");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<bool>("mailed");
    QTest::newRow("exit gate started 08:20") << QStringLiteral("out") << QTime(8, 20) << true << true;
    QTest::newRow("exit gate started 08:40") << QStringLiteral("out") << QTime(8, 40) << true << false;
    QTest::newRow("entry gate") << QStringLiteral("in") << QTime(8, 0) << false << false;
}

void ServiceTest::dailySchedule() {
    QFETCH(QString, mode);
    QFETCH(QTime, start);
    QFETCH(bool, armed);
    QFETCH(bool, mailed);
    Installation inst;
    noMailServer(inst);
    InDirectory here(inst.dir());
    inst.clock.set(QDateTime(QDate(2026, 12, 12), start));
    auto program = inst.start({mode});
    OperatorConsole& c = *program->console();
    QCOMPARE(child<QTimer>(&c, "Timer_otchet")->isActive(), armed);
    QCOMPARE(child<QTimer>(&c, "Timer_otchet")->interval(), 30 * 60 * 1000);
    if (!armed)
        return;
    inst.clock.advance(30 * 60);  // the tick, without waiting for it
    c.site().mailing().sendReportAfterStart();
    QVERIFY(!child<QTimer>(&c, "Timer_otchet")->isActive());
    QTRY_COMPARE(QFile::exists(inst.file(QStringLiteral("11_12_2026_itog.csv"))),
                 mailed);  // in the background
    QCOMPARE(child<QLabel>(&c, "Label13")->text() != QStringLiteral("------------------"), mailed);
}

void ServiceTest::dailyReportOfARunningExitGate() {
    Installation inst;
    noMailServer(inst);
    InDirectory here(inst.dir());
    inst.clock.set(QDateTime(QDate(2026, 12, 12), QTime(10, 0)));  // too late for the start-up check
    auto program = inst.start({QStringLiteral("out")});
    OperatorConsole& c = *program->console();
    QVERIFY(child<QTimer>(&c, "Timer_daily")->isActive());
    const Outbox outbox(inst.file(Outbox::fileName()));
    const auto report = [&inst](int day) { return inst.file(previousDayReportName(QDate(2026, 12, day))); };
    // Ticks through three more days, a few each day before and after 08:30.
    const auto tickDay = [&](int day) {
        for (const QTime& t : {QTime(0, 5), QTime(8, 29), QTime(8, 31), QTime(9, 0), QTime(23, 59)}) {
            inst.clock.set(QDateTime(QDate(2026, 12, day), t));
            c.site().mailing().checkDailyReport();
            QTRY_VERIFY(!c.site().mailing().mailing());
            if (t == QTime(8, 29))
                QVERIFY2(!QFile::exists(report(day - 1)), "before 08:30");
        }
    };
    c.site().mailing().checkDailyReport();
    QVERIFY(!QFile::exists(report(11)));  // the start day has only its own check
    for (int day : {13, 14, 15}) {
        tickDay(day);
        QVERIFY(QFile::exists(report(day - 1)));
    }
    // One report per day, each waiting once for the mail server.
    QStringList waiting;
    for (const OutboxEntry& e : outbox.waiting())
        waiting << QFileInfo(e.file).fileName();
    QCOMPARE(waiting,
             (QStringList{QStringLiteral("12_12_2026_itog.csv"), QStringLiteral("13_12_2026_itog.csv"),
                          QStringLiteral("14_12_2026_itog.csv")}));

    // A report that went out already is not written and mailed again.
    Outbox(inst.file(Outbox::fileName())).markSent(report(15), inst.clock.now());
    tickDay(16);
    QVERIFY(!QFile::exists(report(15)));
}

QTEST_MAIN(ServiceTest)
#include "test_service.moc"
