// A barrier's settings read from lavena.ini's texts (a bad value leaves the gate without a barrier),
// the board's address, and the day's counts of openings and passages.

#include <QTest>

#include "domain/alerts.h"
#include "domain/barrier.h"

using namespace lavena;

class BarrierTest : public QObject {
    Q_OBJECT
private slots:
    void devices_data();
    void devices();
    void sections_data();
    void sections();
    void countsByDay();
    void carsWithoutTicketAreMailedAtMostEveryTenMinutes();
};

// Each row gives a device text and, if it is accepted, the fields that devices() rebuilds from it:
// host and port joined by a colon for tcp, or port, baud, data bits, parity and stop bits
// separated by blanks for rtu; refused rows leave the last column empty because it is never read.
void BarrierTest::devices_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("seen");  // tcp: host:port; rtu: port baud bits parity stop

    QTest::newRow("tcp") << "tcp:192.168.1.50:502" << true << "192.168.1.50:502";
    QTest::newRow("tcp with blanks") << "  tcp:board.local:5020 " << true << "board.local:5020";
    // The port is taken after the last colon, so an IPv6 host keeps all of its own colons.
    QTest::newRow("tcp IPv6 keeps its colons") << "tcp:::1:502" << true << "::1:502";
    // The frame "8N1" is split into data bits, a parity letter and stop bits; the next row shows
    // that a lower-case parity letter comes back upper case.
    QTest::newRow("rtu") << "rtu:/dev/ttyUSB0:9600:8N1" << true << "/dev/ttyUSB0 9600 8 N 1";
    QTest::newRow("rtu even parity, lower case")
        << "rtu:/dev/ttyS1:19200:8e2" << true << "/dev/ttyS1 19200 8 E 2";
    QTest::newRow("tcp without port") << "tcp:192.168.1.50" << false << "";
    QTest::newRow("tcp port out of range") << "tcp:host:70000" << false << "";
    QTest::newRow("tcp port not a number") << "tcp:host:modbus" << false << "";
    QTest::newRow("rtu without frame") << "rtu:/dev/ttyUSB0:9600" << false << "";
    // A baud of 96 is refused, while 9600 and 19200 are accepted.
    QTest::newRow("rtu bad baud") << "rtu:/dev/ttyUSB0:96:8N1" << false << "";
    QTest::newRow("rtu bad parity") << "rtu:/dev/ttyUSB0:9600:8X1" << false << "";
    QTest::newRow("unknown kind") << "udp:host:502" << false << "";
}

// On refusal, parse fills the why text; otherwise the fields of the returned device are compared
// as one joined string.
void BarrierTest::devices() {
    QFETCH(QString, text);
    QFETCH(bool, usable);
    QFETCH(QString, seen);
    QString why;
    const auto device = ModbusDevice::parse(text, &why);
    QCOMPARE(device.has_value(), usable);
    if (!usable) {
        // The trimmed text is checked because parse is given the text with its blanks, but the
        // message only has to quote what was written.
        QVERIFY2(why.contains(text.trimmed()), qPrintable(why));  // staff see what they wrote
        return;
    }
    // The fields are joined into one string so that a single column can state every field the row
    // expects, whichever kind it is.
    const QString got = device->kind == ModbusDevice::Tcp
                            ? QStringLiteral("%1:%2").arg(device->host).arg(device->port)
                            : QStringLiteral("%1 %2 %3 %4 %5")
                                  .arg(device->serialPort)
                                  .arg(device->baud)
                                  .arg(device->dataBits)
                                  .arg(device->parity)
                                  .arg(device->stopBits);
    QCOMPARE(got, seen);
}

// Values go in the order that BarrierSettingsText's initializer takes them; problem is the key
// expected right after the "[barrier_in] " prefix of the single reported problem.
void BarrierTest::sections_data() {
    QTest::addColumn<QStringList>("values");  // device, unit, coil, pulse, loop, emergency, passage
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("problem");  // a word of the one problem; empty: none
    QTest::addColumn<QString>("seen");     // unit coil pulse loop emergency passage

    const QString dev = QStringLiteral("tcp:127.0.0.1:502");
    // With an empty device, unit "0" and coil "x" raise no problem, so the other keys are not
    // checked when there is no device.
    QTest::newRow("no device: no barrier, nothing to say")
        << QStringList{"", "0", "x", "", "", "", ""} << false << ""
        << "";
    // Empty unit, pulse, inputs and passage give unit 1, pulse 500, no loop or emergency input
    // (shown as "-") and passage 120; the open coil has no default, as the "no open coil" row
    // shows.
    QTest::newRow("defaults") << QStringList{dev, "", "3", "", "", "", ""} << true << ""
                              << "1 3 500 - - 120";
    QTest::newRow("all set") << QStringList{dev, "7", "0", "250", "1", "2", "60"} << true << ""
                             << "7 0 250 1 2 60";
    // Units 0 and 248 are refused, while 1 and 7 pass.
    QTest::newRow("unit 0") << QStringList{dev, "0", "3", "", "", "", ""} << false << "unit"
                            << "";
    QTest::newRow("unit 248") << QStringList{dev, "248", "3", "", "", "", ""} << false << "unit"
                              << "";
    QTest::newRow("no open coil") << QStringList{dev, "1", "", "", "", "", ""} << false << "open_coil"
                                  << "";
    // A pulse of 50 or 5001 is refused, while 250 and the default 500 pass.
    QTest::newRow("pulse too short") << QStringList{dev, "1", "3", "50", "", "", ""} << false << "pulse_ms"
                                     << "";
    QTest::newRow("pulse too long") << QStringList{dev, "1", "3", "5001", "", "", ""} << false << "pulse_ms"
                                    << "";
    QTest::newRow("loop not a number")
        << QStringList{dev, "1", "3", "", "петля", "", ""} << false << "loop_input"
        << "";
    // A device text that parse refuses is reported under the key device, as the only problem.
    QTest::newRow("bad device") << QStringList{"tcp:x", "1", "3", "", "", "", ""} << false << "device"
                                << "";
}

void BarrierTest::sections() {
    QFETCH(QStringList, values);
    QFETCH(bool, present);
    QFETCH(QString, problem);
    QFETCH(QString, seen);
    const BarrierSettingsText text{values[0], values[1], values[2], values[3],
                                   values[4], values[5], values[6]};
    QStringList problems;
    // The section name given here becomes the bracketed prefix of every problem text.
    const BarrierSettings s = barrierSettingsOf(QStringLiteral("barrier_in"), text, &problems);
    QCOMPARE(s.present(), present);
    if (problem.isEmpty()) {
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('|'))));
    } else {
        // Exactly one problem is expected, so one bad key must not bring extra problems about the
        // others.
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems[0].startsWith(QStringLiteral("[barrier_in] ") + problem), qPrintable(problems[0]));
    }
    if (!present)
        return;
    // Unset inputs print as "-" so that the seen column can show them next to the set ones.
    auto opt = [](std::optional<int> n) { return n ? QString::number(*n) : QStringLiteral("-"); };
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5 %6")
                 .arg(s.unit)
                 .arg(s.openCoil)
                 .arg(s.pulseMs)
                 .arg(opt(s.loopInput), opt(s.emergencyInput))
                 .arg(s.passageSeconds),
             seen);
}

// Openings at 10:00 and passages at 23:59:59 are grouped by their calendar date, so the last
// second of a day still counts on that day.
void BarrierTest::countsByDay() {
    const QDate d1(2026, 3, 14), d2(2026, 3, 15);
    auto opening = [](QDate d, OpeningCause cause, bool ok) {
        BarrierOpening o;
        o.openedAt = QDateTime(d, QTime(10, 0));
        o.cause = cause;
        o.ok = ok;
        return o;
    };
    auto passage = [](QDate d, std::optional<qint64> barrier) {
        Passage p;
        p.passedAt = QDateTime(d, QTime(23, 59, 59));
        p.barrierId = barrier;
        return p;
    };
    // The first day has two ticket openings, one staff opening, one failed payment opening and two
    // passages, one with barrier id 1 and one without; the second day has one emergency opening
    // and one passage without a barrier id.
    const auto days =
        barrierCountsByDay({opening(d1, OpeningCause::Ticket, true), opening(d1, OpeningCause::Ticket, true),
                            opening(d1, OpeningCause::Staff, true), opening(d1, OpeningCause::Payment, false),
                            opening(d2, OpeningCause::Emergency, true)},
                           {passage(d1, 1), passage(d1, std::nullopt), passage(d2, std::nullopt)});
    QCOMPARE(days.size(), 2);
    const BarrierCounts a = days[d1];
    QCOMPARE(a.openings.value(OpeningCause::Ticket), 2);
    QCOMPARE(a.openings.value(OpeningCause::Staff), 1);
    // A failed opening is counted only in failedOpenings, never under its cause.
    QCOMPARE(a.openings.value(OpeningCause::Payment), 0);  // it failed: no opening
    QCOMPARE(a.failedOpenings, 1);
    // The total is 2 ticket + 1 staff = 3; the failed payment opening is left out.
    QCOMPARE(a.total(), 3);
    QCOMPARE(a.passages, 2);
    QCOMPARE(a.withoutTicket, 1);
    // += adds the second day's counts into a copy, so the cause counts, the total and
    // withoutTicket are summed field by field.
    BarrierCounts both = a;
    both += days[d2];
    QCOMPARE(both.openings.value(OpeningCause::Emergency), 1);
    QCOMPARE(both.withoutTicket, 2);
    // 3 openings from the first day plus the second day's emergency opening give 4.
    QCOMPARE(both.total(), 4);
}

// The first car without a ticket is mailed at once with "(1)" in its subject; later cars within
// ten minutes of it are only counted, and carsWithoutTicketDue returns one summary for them once
// ten minutes have passed.
void BarrierTest::carsWithoutTicketAreMailedAtMostEveryTenMinutes() {
    AlertRules rules;
    const QDateTime t0(QDate(2026, 3, 14), QTime(10, 0));
    const auto first = rules.carWithoutTicket(QStringLiteral("in"), t0, t0);
    QVERIFY(first);
    QVERIFY2(first->subject.contains(QStringLiteral("(1)")), qPrintable(first->subject));
    // Three more within the ten minutes: counted, not mailed.
    for (int i = 1; i <= 3; ++i)
        QVERIFY(!rules.carWithoutTicket(QStringLiteral("out"), t0.addSecs(60 * i), t0.addSecs(60 * i)));
    // 599 seconds is one second short of the ten minutes, so nothing is due yet.
    QVERIFY(!rules.carsWithoutTicketDue(t0.addSecs(599)));
    const auto later = rules.carsWithoutTicketDue(t0.addSecs(600));
    QVERIFY(later);
    // The three cars held back since the first mail appear as "(3)".
    QVERIFY2(later->subject.contains(QStringLiteral("(3)")), qPrintable(later->subject));
    // The held cars came through the "out" gate, and the body names it with the Russian word for
    // exit.
    QVERIFY2(later->body.contains(QStringLiteral("выезд")), qPrintable(later->body));
    // Nothing left to tell.
    QVERIFY(!rules.carsWithoutTicketDue(t0.addSecs(3600)));
}

// QTEST_APPLESS_MAIN runs the slots without creating any application object.
QTEST_APPLESS_MAIN(BarrierTest)
#include "test_barrier.moc"
