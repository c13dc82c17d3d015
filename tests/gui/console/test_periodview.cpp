// The reports tab: the period selection and its total, the certificate and the tape as printed, and
// the report buttons.

#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>
#include <cmath>

#include "gui/widgets/textgrid.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/rawsql.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;

namespace {

// Drives the reports tab of a started program through its widgets and checks what the grid, the
// total label, the charts dialog, the printer and the report files then show. Tab opens its own
// Store on the installation's database so a test can write visits directly, then starts the
// program and clears the recorded dialogs so start-up messages never count against later checks.
// Tests seed visits with visit first and select a period after, since changing the pickers alone
// lists nothing. Totals are compared as text under the Russian locale set once for the run, so
// decimals use a comma.
struct Tab {
    explicit Tab(Installation& inst) : inst(inst) {
        store.open(inst.dbPath());
        program = inst.start();
        c = program->console();
        inst.dialogs.clear();
    }
    // Enters and settles the visit in one step, so it is closed and can be listed; enterVisit gets
    // 2 for an operator post and 1 otherwise, and the grid's fifth column shows that 2 for an
    // operator visit.
    void visit(const QDate& day, const QTime& in, const QTime& out, const QString& price,
               PostType post = SelfServicePost, const QString& phone = QStringLiteral("89160000000")) {
        store.settleVisit(store.enterVisit(day, in, phone, post, post == OperatorPost ? 2 : 1), day, out,
                          price);
    }
    // selectPeriod runs the selection for the dates just set, and QVERIFY fails the test if it
    // reports failure.
    void select(const QDate& first, const QDate& last) {
        child<QDateEdit>(c, "dtp1")->setDate(first);
        child<QDateEdit>(c, "dtp2")->setDate(last);
        QVERIFY(test::selectPeriod(c));
    }
    Installation& inst;
    Store store;
    std::unique_ptr<Program> program;
    OperatorConsole* c = nullptr;
};

// Visits and periods are given as day offsets from this date, which is why printed text reads
// 15.05.2019.
const QDate kDay(2019, 5, 15);

}  // namespace

class PeriodViewTest : public QObject {
    Q_OBJECT
private slots:
    // From here on, prices are read and totals shown with the Russian decimal comma, so "2,5" is a
    // number and "2.5" is not.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void selection_data();
    void selection();
    void selectionFillsTheGrid();
    void unreadablePriceKeepsRowsAndTotal_data();
    void unreadablePriceKeepsRowsAndTotal();
    void certificate();
    void tape();
    void reportButtonsWriteIntoCurrentDirectory();
    void aReportNotWrittenIsNotListed();
    void readAwayFromTheWindowTheLastAskedShown();
};

void PeriodViewTest::selection_data() {
    QTest::addColumn<QStringList>("visits");  // "day-offset in out price post"
    QTest::addColumn<int>("firstOffset");
    QTest::addColumn<int>("lastOffset");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("total");
    QTest::newRow("nothing in the period")
        << QStringList{"-1 10:00:00 10:10:00 2 0"} << 0 << 0 << 0 << QStringLiteral("0");
    // The visit lasts 4 min 40 s, and only the 4 whole minutes are charged: 4 × 2,5 = 10.
    QTest::newRow("seconds do not count")
        << QStringList{"0 10:00:30 10:05:10 2,5 0"} << 0 << 0 << 1 << QStringLiteral("10");
    // 3 minutes at 2 plus 10 minutes at 1,25 gives 6 + 12,5 = 18,5; the second visit is on post
    // type 1.
    QTest::newRow("two prices") << QStringList{"0 9:00:00 9:03:00 2 0", "0 9:00:00 9:10:00 1,25 1"} << 0 << 0
                                << 2 << QStringLiteral("18,5");
    // The visit without a price adds 0 but is still listed, so there are 2 rows and a total of 10
    // minutes × 1.
    QTest::newRow("empty price counts 0") << QStringList{"0 9:00:00 9:03:00 - 0", "0 9:00:00 9:10:00 1 0"}
                                          << 0 << 0 << 2 << QStringLiteral("10");
    // The exit time is earlier on the clock than the entry time; the expected 1420 is the distance
    // from 00:10 up to 23:50 within one day at price 1, not the 20 minutes across midnight.
    QTest::newRow("across midnight") << QStringList{"0 23:50:00 00:10:00 1 0"} << 0 << 0 << 1
                                     << QStringLiteral("1420");
    // The visits at offsets -1, 0 and 1 fall in the period and the one at +2 does not: three rows
    // of 1 minute at 1.
    QTest::newRow("both end days included") << QStringList{"-1 9:00:00 9:01:00 1 0", "0 9:00:00 9:01:00 1 0",
                                                           "1 9:00:00 9:01:00 1 0", "2 9:00:00 9:01:00 1 0"}
                                            << -1 << 1 << 3 << QStringLiteral("3");
    // A first picker after the last gives an empty period rather than the dates swapped.
    QTest::newRow("reversed pickers")
        << QStringList{"0 9:00:00 9:10:00 1 0"} << 1 << -1 << 0 << QStringLiteral("0");
}

void PeriodViewTest::selection() {
    QFETCH(QStringList, visits);
    QFETCH(int, firstOffset);
    QFETCH(int, lastOffset);
    QFETCH(int, rows);
    QFETCH(QString, total);
    Installation inst;
    Tab tab(inst);
    for (const QString& v : visits) {
        const QStringList p = v.split(u' ');
        // Fields are day offset, entry, exit, price and post number; "-" stands for an empty price
        // string.
        tab.visit(kDay.addDays(p[0].toInt()), QTime::fromString(p[1], QStringLiteral("H:mm:ss")),
                  QTime::fromString(p[2], QStringLiteral("H:mm:ss")),
                  p[3] == QLatin1String("-") ? QString() : p[3], PostType(p[4].toInt()));
    }
    tab.store.enterVisit(kDay, QTime(8, 0), QStringLiteral("89990000000"), SelfServicePost,
                         1);  // open: never listed
    tab.select(kDay.addDays(firstOffset), kDay.addDays(lastOffset));
    // Any error dialog raised by the selection fails the row and prints every recorded message.
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QCOMPARE(child<TextGrid>(tab.c, "ncgrd1")->rows(), rows);
    QCOMPARE(child<QLabel>(tab.c, "L_itogo2")->text(), total);
    // The same dates again give the same result.
    QVERIFY(test::selectPeriod(tab.c));
    QCOMPARE(child<TextGrid>(tab.c, "ncgrd1")->rows(), rows);
    QCOMPARE(child<QLabel>(tab.c, "L_itogo2")->text(), total);
    // The charts show the same visits and the same takings: the bars of the days add up to the total.
    child<QPushButton>(tab.c, "btn_charts")->click();
    auto* charts = child<QDialog>(tab.c, "dlg_charts");
    QVERIFY(charts->isVisible());
    QCOMPARE(child<QLabel>(charts, "L_charts_period")->text(),
             QStringLiteral("С %1 по %2: машин %3, выручка %4")
                 .arg(kDay.addDays(firstOffset).toString(QStringLiteral("dd.MM.yyyy")),
                      kDay.addDays(lastOffset).toString(QStringLiteral("dd.MM.yyyy")))
                 .arg(rows)
                 .arg(total));
    // barsOf reads only the first bar set of the first series in the named chart view.
    const auto barsOf = [charts](const char* name) {
        auto* series = qobject_cast<QBarSeries*>(child<QChartView>(charts, name)->chart()->series().first());
        return series->barSets().first();
    };
    // Reversed pickers list nothing, and no day either.
    QCOMPARE(barsOf("chart_days")->count(), std::max(0, lastOffset - firstOffset + 1));
    // The day bars hold takings, so they add up to the total label read as a number in the comma
    // locale; the hour bars hold car counts, so they add up to the rows.
    QCOMPARE(barsOf("chart_days")->sum(), QLocale().toDouble(total));
    QCOMPARE(barsOf("chart_hours")->sum(), double(rows));
    // Cars are counted in whole ticks.
    const auto* carsAxis = qobject_cast<QValueAxis*>(
        child<QChartView>(charts, "chart_hours")->chart()->axes(Qt::Vertical).first());
    QCOMPARE(carsAxis->tickType(), QValueAxis::TicksDynamic);
    QVERIFY(carsAxis->tickInterval() >= 1 &&
            carsAxis->tickInterval() == std::floor(carsAxis->tickInterval()));
    // Closed so the dialog does not outlive the Installation that backs it.
    charts->close();
}

void PeriodViewTest::selectionFillsTheGrid() {
    Installation inst;
    Tab tab(inst);
    // Before any selection the grid shows five empty rows and the total reads 0.
    QCOMPARE(child<TextGrid>(tab.c, "ncgrd1")->rows(), 5);
    QCOMPARE(child<QLabel>(tab.c, "L_itogo2")->text(), QStringLiteral("0"));
    tab.visit(kDay, QTime(9, 5, 3), QTime(9, 20, 10), QStringLiteral("12,5"), OperatorPost,
              QStringLiteral("81111111111"));
    tab.select(kDay, kDay);
    // Column order is entry time, phone, exit time, post type, the 2 entered for an operator post,
    // and the price as entered, not the visit's sum.
    const QStringList expected = {QStringLiteral("09:05:03"), QStringLiteral("81111111111"),
                                  QStringLiteral("09:20:10"), QStringLiteral("1"),
                                  QStringLiteral("2"),        QStringLiteral("12,5")};
    for (int col = 0; col < 6; ++col)
        QCOMPARE(child<TextGrid>(tab.c, "ncgrd1")->cell(col, 0), expected[col]);
}

void PeriodViewTest::unreadablePriceKeepsRowsAndTotal_data() {
    QTest::addColumn<QString>("price");
    QTest::newRow("not a number") << QStringLiteral("abc");
    // The price cell is read with the system's decimal separator, a comma here.
    QTest::newRow("a point under a comma locale") << QStringLiteral("2.5");
}

void PeriodViewTest::unreadablePriceKeepsRowsAndTotal() {
    QFETCH(QString, price);
    Installation inst;
    Tab tab(inst);
    // 10 minutes × 2 = 20 before the unreadable visit is added.
    tab.visit(kDay, QTime(9, 0), QTime(9, 10), QStringLiteral("2"));
    tab.select(kDay, kDay);
    QCOMPARE(child<QLabel>(tab.c, "L_itogo2")->text(), QStringLiteral("20"));
    tab.visit(kDay, QTime(10, 0), QTime(10, 10), price);
    // Selecting the same dates again rereads the store and picks up the second visit.
    QVERIFY(test::selectPeriod(tab.c));
    // Exactly one error dialog, naming the text that failed; the visit is still listed as a second
    // row but adds nothing, so the total stays 20.
    QCOMPARE(inst.dialogs.errors, QStringList{QStringLiteral("'%1' is not a valid number").arg(price)});
    QCOMPARE(child<TextGrid>(tab.c, "ncgrd1")->rows(), 2);
    QCOMPARE(child<QLabel>(tab.c, "L_itogo2")->text(), QStringLiteral("20"));
}

void PeriodViewTest::certificate() {
    Installation inst;
    Tab tab(inst);
    // The logo starts empty for the first print; the second print sets it and checks that it
    // appears.
    child<QLineEdit>(tab.c, "e_logo")->clear();
    child<QDateEdit>(tab.c, "dtp1")->setDate(kDay);
    child<QDateEdit>(tab.c, "dtp2")->setDate(kDay);
    // Before any selection: the grid's five empty rows.
    child<QPushButton>(tab.c, "btn_spravka")->click();
    // Each click writes one PDF through the installation's printer, whose text lines are then
    // extracted.
    QCOMPARE(inst.printer.written().size(), 1);
    QStringList lines = test::pdfLines(inst.printer.written().last());
    QVERIFY(QFileInfo(inst.printer.written().last())
                .fileName()
                .startsWith(QStringLiteral("period-certificate-")));
    // The five empty rows count under Всего, none of them counts per post type, and the sum is 0.
    for (const QString& expected : {QStringLiteral("************"), QStringLiteral("Обслужено за период"),
                                    QStringLiteral("с 15.05.2019 по 15.05.2019"), QStringLiteral("Всего 5"),
                                    QStringLiteral("оператором 0"), QStringLiteral("самообслуживание 0"),
                                    QStringLiteral("На сумму"), QStringLiteral("0 руб.")}) {
        QVERIFY2(lines.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in: ") + lines.join(u'|')));
    }

    // Two operator visits of 5 minutes × 1 and one self-service visit of 5 × 0,5: the sum is 5 + 5
    // + 2,5 = 12,5, and all three count in Всего.
    tab.visit(kDay, QTime(9, 0), QTime(9, 5), QStringLiteral("1"), OperatorPost);
    tab.visit(kDay, QTime(9, 0), QTime(9, 5), QStringLiteral("1"), OperatorPost);
    tab.visit(kDay, QTime(9, 0), QTime(9, 5), QStringLiteral("0,5"));
    tab.select(kDay, kDay);
    child<TextGrid>(tab.c, "ncgrd1")
        ->setCell(3, 2, QStringLiteral("2"));  // typed over by hand: counts in neither line
    child<QLineEdit>(tab.c, "e_logo")->setText(QStringLiteral("Лавена"));
    child<QPushButton>(tab.c, "btn_spravka")->click();
    lines = test::pdfLines(inst.printer.written().last());
    // The certificate is made from the grid as shown, not from the store: the hand-typed post
    // value drops the self-service count to 0, while the row count stays 3 and the sum 12,5.
    for (const QString& expected :
         {QStringLiteral("Лавена"), QStringLiteral("Всего 3"), QStringLiteral("оператором 2"),
          QStringLiteral("самообслуживание 0"), QStringLiteral("12,5 руб.")}) {
        QVERIFY2(lines.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in: ") + lines.join(u'|')));
    }
}

void PeriodViewTest::tape() {
    Installation inst;
    Tab tab(inst);
    child<QDateEdit>(tab.c, "dtp1")->setDate(kDay);
    child<QDateEdit>(tab.c, "dtp2")->setDate(kDay);
    child<QPushButton>(tab.c, "SCButton13")->click();  // total still "0": nothing printed
    QVERIFY(inst.printer.written().isEmpty());
    QVERIFY(inst.dialogs.errors.isEmpty());

    // Fourteen visits, each 1 h 0 min 30 s long, alternating post types 0 and 1, so 7 of each;
    // each phone ends in the visit index padded to four digits.
    for (int i = 0; i < 14; ++i) {
        tab.visit(kDay, QTime(9, i), QTime(10, i, 30), QStringLiteral("1,5"), PostType(i % 2),
                  QStringLiteral("8916000%1").arg(i, 4, 10, QLatin1Char('0')));
    }
    tab.select(kDay, kDay);
    // The visits are read in the background; the tape is printed once they are in.
    QSignalSpy printed(child<ReportsTab>(tab.c, "ts3"), &ReportsTab::tapePrinted);
    child<QPushButton>(tab.c, "SCButton13")->click();
    // Allows up to 30 s for the background read and the print.
    QVERIFY(printed.wait(30000));
    QVERIFY2(inst.dialogs.errors.isEmpty(), qPrintable(inst.dialogs.errors.join(u'|')));
    QCOMPARE(inst.printer.written().size(), 1);
    const QString pdf = inst.printer.written().last();
    const QStringList lines = test::pdfLines(pdf);
    // Seven of the fourteen are on post type 1, the ones the tape counts as operator visits.
    QVERIFY(lines.contains(QStringLiteral("Всего 14")));
    QVERIFY(lines.contains(QStringLiteral("оператором 7")));
    for (int i = 0; i < 14; ++i) {
        const QString block = QStringLiteral("номер 8916000%1").arg(i, 4, 10, QLatin1Char('0'));
        QVERIFY2(lines.contains(block), qPrintable(block));
    }
    QVERIFY(lines.contains(QStringLiteral("Дата 15.05.2019")));
    // The block of the first visit: entry 09:00:00 and exit 10:00:30.
    QVERIFY(lines.contains(QStringLiteral("Время 09:00:00 - 10:00:30")));
    // The tariff id stands close after its word; text extraction may join them.
    QVERIFY(!lines.filter(QRegularExpression(QStringLiteral("^пост 1 тариф ?2 цена 1,5$"))).isEmpty());
    // Fourteen blocks do not fit on one page of the roll.
    QVERIFY(test::pdfInfo(pdf).contains(QRegularExpression(QStringLiteral("Pages:\\s+2"))));
}

void PeriodViewTest::reportButtonsWriteIntoCurrentDirectory() {
    Installation inst;
    // The clock is fixed at 08:30 on kDay, so the day reports are named for 15 and 14 May.
    inst.clock.set(QDateTime(kDay, QTime(8, 30)));
    Tab tab(inst);
    // A single finished visit on the day before, 10 minutes at 2.
    tab.visit(kDay.addDays(-1), QTime(9, 0), QTime(9, 10), QStringLiteral("2"));
    const QString before = QDir::currentPath();
    // Reports are written into the process's current directory, so it is moved to the installation
    // directory and restored afterwards.
    QVERIFY(QDir::setCurrent(inst.dir()));
    child<QDateEdit>(tab.c, "dtp1")->setDate(QDate(2019, 5, 1));
    child<QDateEdit>(tab.c, "dtp2")->setDate(kDay);
    // Written in the background: the window never waits for the disk. The attachment list names
    // the report once it is whole and handed to the mail.
    const QListWidget* attached = child<QListWidget>(tab.c, "ListBox1");
    // btn_otchet0 names today's file, btn_otchet1 yesterday's and btn_otchet_p the picker dates;
    // after each click the list holds only that one name, so each new report replaces the earlier
    // attachment.
    for (const auto& [button, name] :
         {std::pair{"btn_otchet0", "15_05_2019_oper.csv"}, std::pair{"btn_otchet1", "14_05_2019_itog.csv"},
          std::pair{"btn_otchet_p", "2019_05_01_2019_05_15.csv"}}) {
        child<QPushButton>(tab.c, button)->click();
        // The QTRY macros poll until the background write and the mail hand-off have finished.
        QTRY_VERIFY2(QFile::exists(inst.file(QString::fromLatin1(name))), name);
        QTRY_VERIFY(attached->count() == 1 && attached->item(0)->text() == QString::fromLatin1(name));
    }
    QDir::setCurrent(before);
    QFile yesterday(inst.file(QStringLiteral("14_05_2019_itog.csv")));
    QVERIFY(yesterday.open(QIODevice::ReadOnly));
    // Yesterday's report holds the visit's phone, times, 10 minutes, price 2 and sum 20, separated
    // by semicolons and ended with CRLF.
    QVERIFY(yesterday.readAll().contains(";1;89160000000;09:00:00;09:10:00;10;2;20;\r\n"));
}

void PeriodViewTest::aReportNotWrittenIsNotListed() {
    Installation inst;
    inst.clock.set(QDateTime(kDay, QTime(8, 30)));
    Tab tab(inst);
    tab.visit(kDay, QTime(8, 0), QTime(8, 10), QStringLiteral("2"));
    // With tqueue gone, the operator report cannot be written.
    test::rawSql(inst.dbPath(), QStringLiteral("drop table tqueue"));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(inst.dir()));
    child<QPushButton>(tab.c, "btn_otchet0")->click();
    // Waits until the background mailing has stopped before checking its outcome.
    QTRY_VERIFY(!tab.program->site().mailing().mailing());
    QDir::setCurrent(before);
    // The failure appears in the status label; no file is left behind and nothing is attached.
    QCOMPARE(child<QLabel>(tab.c, "Label13")->text(), QStringLiteral("Не отправлено: отчёт не записан"));
    QVERIFY(!QFile::exists(inst.file(QStringLiteral("15_05_2019_oper.csv"))));
    QCOMPARE(child<QListWidget>(tab.c, "ListBox1")->count(), 0);
}

void PeriodViewTest::readAwayFromTheWindowTheLastAskedShown() {
    Installation inst;
    Tab tab(inst);
    // Today's visit totals 20 and yesterday's 30, so the total label tells which period is shown.
    tab.visit(kDay, QTime(9, 0), QTime(9, 10), QStringLiteral("2"));
    tab.visit(kDay.addDays(-1), QTime(9, 0), QTime(9, 10), QStringLiteral("3"));
    auto* reports = child<ReportsTab>(tab.c, "ts3");
    // The charts of a period not yet selected: read first, then shown.
    child<QDateEdit>(tab.c, "dtp1")->setDate(kDay);
    child<QDateEdit>(tab.c, "dtp2")->setDate(kDay);
    child<QPushButton>(tab.c, "btn_charts")->click();
    // The charts button with a period not yet selected starts a background selection first, and
    // the dialog appears only after it ends.
    QVERIFY(reports->selecting());
    QTRY_VERIFY(child<QDialog>(tab.c, "dlg_charts")->isVisible());
    QCOMPARE(child<QLabel>(tab.c, "L_itogo2")->text(), QStringLiteral("20"));

    // Two selections under way: the one asked last is what stays shown.
    child<QDateEdit>(tab.c, "dtp1")->setDate(kDay.addDays(-1));
    child<QPushButton>(tab.c, "SCButton11")->click();
    child<QDateEdit>(tab.c, "dtp2")->setDate(kDay.addDays(-1));
    child<QPushButton>(tab.c, "SCButton11")->click();
    QTRY_VERIFY(!reports->selecting());
    QCOMPARE(child<TextGrid>(tab.c, "ncgrd1")->rows(), 1);
    QCOMPARE(child<QLabel>(tab.c, "L_itogo2")->text(), QStringLiteral("30"));
    QVERIFY(inst.dialogs.errors.isEmpty());
}

QTEST_MAIN(PeriodViewTest)
#include "test_periodview.moc"
