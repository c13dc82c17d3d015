// The shift report on the 80 mm roll: what it says, as a reader of its PDF finds it.

#include <QTemporaryDir>
#include <QTest>

#include "print/layout.h"
#include "print/shiftreport.h"
#include "support/fixture.h"

using namespace lavena;

namespace {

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
    r.unpaid = {{9, QDate(2026, 12, 17), QTime(7, 40, 0), 0, QStringLiteral("89161234567"), rub("87.25")}};
    r.moves = {{1, 7, QDateTime(QDate(2026, 12, 16), QTime(20, 5, 0)), rub("700"), QStringLiteral("размен")},
               {2, 7, QDateTime(QDate(2026, 12, 17), QTime(6, 0, 0)), rub("-200"), QStringLiteral("в банк")}};
    return r;
}

}  // namespace

class ShiftReportTest : public QObject {
    Q_OBJECT
private slots:
    void theRollSaysEveryFigure();
};

void ShiftReportTest::theRollSaysEveryFigure() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("shift.pdf"));
    writePdf(shiftReportLayout(aShift()), pdf);
    // To be looked at: LAVENA_KEEP_SHIFT_REPORT=/tmp/shift.pdf, then pdftoppm -png.
    if (!qEnvironmentVariableIsEmpty("LAVENA_KEEP_SHIFT_REPORT"))
        QFile::copy(pdf, qEnvironmentVariable("LAVENA_KEEP_SHIFT_REPORT"));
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
         }) {
        QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral("\n--- in ---\n") + text));
    }
    // The full number is not on the roll, only its last digits.
    QVERIFY(!text.contains(QStringLiteral("89161234567")));
}

QTEST_MAIN(ShiftReportTest)
#include "test_shiftreport.moc"
