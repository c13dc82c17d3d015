// The shift report on the 80 mm roll: what it says, as a reader of its PDF finds it, and which of the
// barriers' rows the desk puts in it.

#include <QTemporaryDir>
#include <QTest>

#include "mock/fixedclock.h"
#include "print/layout.h"
#include "print/shiftreport.h"
#include "site/cashdesk.h"
#include "site/sitesettings.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/rawsql.h"

using namespace lavena;

namespace {

// The C locale parses a dot as the decimal point whatever the default locale is; the roll's texts
// use the Russian comma.
Money rub(const char* text) {
    return *Money::parse(QString::fromLatin1(text), QLocale::c());
}

// A shift across midnight: two cash payments, one by card, a cash payment cancelled, a move each way,
// one ticket left unpaid, 50 kopecks short.
ShiftReport aShift() {
    ShiftReport r;
    r.shift.id = 7;
    r.shift.cashier = QStringLiteral("Анна Петрова");
    r.shift.openedAt = QDateTime(QDate(2026, 12, 16), QTime(20, 0, 0));
    r.shift.closedAt = QDateTime(QDate(2026, 12, 17), QTime(8, 0, 0));
    r.shift.cashAtOpen = rub("1000");
    // 1000 at open + 320.5 in cash + 700 put in − 200 taken out − 50 cancelled in cash = 1770.5;
    // 1770 counted gives the −0.5 the report must show.
    r.shift.cashExpected = rub("1770.5");
    r.shift.cashCounted = rub("1770");
    r.figures.cash = {3, rub("320.5")};
    r.figures.card = {1, rub("300")};
    r.figures.none = {2, Money()};
    r.figures.cancelled = {1, rub("50")};
    r.figures.cashCancelled = rub("50");
    r.figures.putIn = rub("700");
    r.figures.takenOut = rub("200");
    r.exitTickets = 7;
    r.cancelled = {{12, 5, QDateTime(QDate(2026, 12, 16), QTime(22, 15, 0)), rub("-50"), PayMethod::Cash, 7,
                    11, QStringLiteral("оплатил дважды, деньги вернули наличными")}};
    // Only the last four digits of this number, "…4567", may reach the roll.
    r.unpaid = {{9, QDate(2026, 12, 17), QTime(7, 40, 0), 0, QStringLiteral("89161234567"), rub("87.25")}};
    r.moves = {{1, 7, QDateTime(QDate(2026, 12, 16), QTime(20, 5, 0)), rub("700"), QStringLiteral("размен")},
               {2, 7, QDateTime(QDate(2026, 12, 17), QTime(6, 0, 0)), rub("-200"), QStringLiteral("в банк")}};
    // The barrier opened once by staff, and a car through without a ticket.
    r.barriers = true;
    BarrierOpening staff;
    staff.gate = BarrierGate::In;
    staff.openedAt = QDateTime(QDate(2026, 12, 16), QTime(23, 5, 0));
    staff.cause = OpeningCause::Staff;
    staff.who = QStringLiteral("Анна Петрова");
    staff.reason = QStringLiteral("талон не читается, клиент ждал");
    r.staffOpenings = {staff};
    Passage car;
    car.gate = BarrierGate::Out;
    car.passedAt = QDateTime(QDate(2026, 12, 17), QTime(2, 10, 0));
    r.withoutTicket = {car};
    return r;
}

}  // namespace

class ShiftReportTest : public QObject {
    Q_OBJECT
private slots:
    void theRollSaysEveryFigure();
    void barriersDuringTheShift_data();
    void barriersDuringTheShift();
};

void ShiftReportTest::theRollSaysEveryFigure() {
    // The Russian locale gives "320,5" with a comma and the dd.MM.yyyy dates the expected lines
    // use.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("shift.pdf"));
    writePdf(shiftReportLayout(aShift()), pdf);
    // To be looked at: LAVENA_KEEP_SHIFT_REPORT=/tmp/shift.pdf, then pdftoppm -png.
    if (!qEnvironmentVariableIsEmpty("LAVENA_KEEP_SHIFT_REPORT"))
        QFile::copy(pdf, qEnvironmentVariable("LAVENA_KEEP_SHIFT_REPORT"));
    // pdfLines are joined with newlines so that an expected text broken where the roll's width ran
    // out matches across two lines.
    const QString text = test::pdfLines(pdf).join(QLatin1Char('\n'));
    for (const QString& line : {
             QStringLiteral("Отчёт о смене № 7"),
             QStringLiteral("Кассир: Анна Петрова"),
             QStringLiteral("Открыта: 16.12.2026 20:00"),
             QStringLiteral("Закрыта: 17.12.2026 08:00"),
             QStringLiteral("Талонов выезда: 7"),
             QStringLiteral("Наличными: 3 шт., 320,5 руб."),
             QStringLiteral("Картой: 1 шт., 300 руб."),
             QStringLiteral("Отменено: 1 шт., 50 руб."),
             QStringLiteral("22:15 Наличными 50 руб. — оплатил\nдважды, деньги вернули наличными"),
             QStringLiteral("Не оплачено: 1 шт., 87,25 руб."),
             QStringLiteral("17.12 07:40 …4567 87,25 руб."),
             QStringLiteral("Внесено: 700 руб."),
             QStringLiteral("Изъято: 200 руб."),
             QStringLiteral("06:00 -200 руб. — в банк"),
             QStringLiteral("Должно быть в кассе: 1770,5 руб."),
             QStringLiteral("Пересчитано: 1770 руб."),
             QStringLiteral("Расхождение: -0,5 руб."),
             QStringLiteral("Открытий шлагбаума сотрудником: 1"),
             QStringLiteral("23:05 въезд Анна Петрова — талон не\nчитается, клиент ждал"),
             QStringLiteral("Машин без талона: 1"),
             QStringLiteral("02:10 выезд"),
         }) {
        QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral("\n--- in ---\n") + text));
    }
    // The full number is not on the roll, only its last digits.
    QVERIFY(!text.contains(QStringLiteral("89161234567")));
}

// The shift's bounds count as inside: openings at exactly 20:00 and 08:00 are listed, while
// 19:59:59 and 08:00:01 are not.
void ShiftReportTest::barriersDuringTheShift_data() {
    // Rows put in beside a shift open from 16.12 20:00 to 17.12 08:00, as the gate's process writes
    // them; the report's lines from its barriers on.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("lines");
    const auto staff = [](const QString& gate, const QString& at, const QString& who, const QString& why,
                          bool ok) {
        return QStringLiteral(
                   "insert into tbarrier (gate, opened_at, cause, who, reason, ok) values "
                   "('%1', '%2', 'staff', '%3', '%4', %5)")
            .arg(gate, at, who, why, ok ? QStringLiteral("1") : QStringLiteral("0"));
    };
    const auto ticket = [](const QString& at) {
        return QStringLiteral(
                   "insert into tbarrier (gate, opened_at, cause, visit_id, ok) values "
                   "('in', '%1', 'ticket', 1, 1)")
            .arg(at);
    };
    const auto car = [](const QString& gate, const QString& at, const QString& barrier) {
        return QStringLiteral("insert into tpassage (gate, passed_at, barrier_id) values ('%1', '%2', %3)")
            .arg(gate, at, barrier);
    };
    // The section with zeros is shown once any barrier row falls in the shift, even one that is
    // not counted, such as a ticket opening or a failed staff opening.
    const QStringList none{QStringLiteral("Открытий шлагбаума сотрудником: 0"),
                           QStringLiteral("Машин без талона: 0")};
    // With no barrier rows the report has no barrier section, so no lines at all are expected.
    QTest::newRow("no barrier worked") << QStringList() << QStringList();
    QTest::newRow("staff as the shift opened")
        << QStringList{staff("in", "2026-12-16T20:00:00", "Анна", "заело", true)}
        << QStringList{"Открытий шлагбаума сотрудником: 1", "  20:00 въезд Анна — заело",
                       "Машин без талона: 0"};
    QTest::newRow("staff as it closed")
        << QStringList{staff("out", "2026-12-17T08:00:00", "Борис", "машина мойщика", true)}
        << QStringList{"Открытий шлагбаума сотрудником: 1", "  08:00 выезд Борис — машина мойщика",
                       "Машин без талона: 0"};
    QTest::newRow("staff a second before it opened")
        << QStringList{staff("in", "2026-12-16T19:59:59", "Анна", "заело", true),
                       ticket("2026-12-16T21:00:00")}
        << none;
    // A staff opening kept with ok = 0 is not counted as an opening by staff.
    QTest::newRow("staff whose pulse the board did not take")
        << QStringList{staff("in", "2026-12-16T22:00:00", "Анна", "заело", false)} << none;
    // The passage tied to opening 1 is the ticket's car and is not counted; the two passages with
    // a null barrier are, and 07:59:59 is shown as 07:59.
    QTest::newRow("cars over the loops")
        << QStringList{ticket("2026-12-17T03:00:00"), car("in", "2026-12-17T03:00:05", "1"),
                       car("out", "2026-12-17T03:10:00", "null"), car("in", "2026-12-17T07:59:59", "null")}
        << QStringList{"Открытий шлагбаума сотрудником: 0", "Машин без талона: 2", "  03:10 выезд",
                       "  07:59 въезд"};
    QTest::newRow("a car a second after it closed")
        << QStringList{car("out", "2026-12-17T08:00:01", "null")} << QStringList();
}

// The shift is opened and closed first and the rows are written to the file beside it, so the
// report reads them as the gate's process would have written them.
void ShiftReportTest::barriersDuringTheShift() {
    QFETCH(QStringList, rows);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    Store store;
    store.open(dir.filePath(QStringLiteral("lavena.db")));
    store.createSchema();
    const Shift open =
        store.startShift(QStringLiteral("Анна"), Money(), QDateTime(QDate(2026, 12, 16), QTime(20, 0)));
    const Shift closed = store.closeShift(open.id, Money(), QDateTime(QDate(2026, 12, 17), QTime(8, 0)));
    for (const QString& sql : rows)
        test::rawSql(store.path(), sql);
    // The clock stands at 09:00, after the shift closed at 08:00.
    FixedClock clock(QDateTime(QDate(2026, 12, 17), QTime(9, 0)));
    const SiteSettings settings(dir.path());
    const QStringList all = shiftReportLines(CashDesk(store, clock, settings, nullptr).reportOf(closed));
    // When no line starts the barrier section, barriers is cend() and the list compared is empty,
    // which is what the rows without one expect.
    const auto barriers = std::find_if(all.cbegin(), all.cend(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Открытий шлагбаума сотрудником"));
    });
    QCOMPARE(QStringList(barriers, all.cend()), lines);
}

QTEST_MAIN(ShiftReportTest)
#include "test_shiftreport.moc"
