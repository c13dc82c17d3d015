// The reports tab's charts of a year of visits: the period read (the period view's own compact read,
// which counts the charts in the same pass), then the two charts drawn in their window, painted
// once. The owner waits for the sum of both.
//   bench_charts [visits=1000000] [runs=5]
//   (small, as a check of its answers: 5000 2)
// Every answer is checked against what the benchmark put in: the view's rows and total, the two
// charts' bars summed (the takings per day, the cars per hour), the compact read's rows and the paid
// total; a wrong one exits 1 with "WRONG ANSWER: ..." on standard error. Beside the clock, the
// processor time of each part (this process's).

#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "answers.h"
#include "gui/console/chartswindow.h"
#include "gui/console/reportstab.h"
#include "gui/widgets/textgrid.h"
#include "store/store.h"
#include "support/fixture.h"
#include "timings.h"
#include "yearofvisits.h"

using namespace lavena;
using lavena::test::child;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (visits < 1 || runs < 1) {
        std::fprintf(stderr, "usage: bench_charts [visits] [runs], each at least 1\n");
        return 2;
    }

    test::Installation inst;
    fillYearOfVisits(inst.dbPath(), visits);
    auto program = inst.start();
    OperatorConsole& c = *program->console();
    auto* tab = child<ReportsTab>(&c, "ts3");
    child<QDateEdit>(&c, "dtp1")->setDate(kYearStart);
    child<QDateEdit>(&c, "dtp2")->setDate(kYearEnd);

    const YearExpected expected = expectedOfYear(visits, kYearStart, kYearEnd);
    // A chart as drawn: its bars and their heights summed.
    const auto barsOf = [&](const char* name) {
        auto* view = child<QChartView>(tab->chartsWindow(), name);
        const QList<QAbstractSeries*> series = view->chart()->series();
        auto* bars = series.isEmpty() ? nullptr : qobject_cast<QBarSeries*>(series.first());
        if (!bars || bars->barSets().isEmpty())
            bench::wrong(QStringLiteral("the chart %1 has no bars").arg(QLatin1String(name)));
        const QBarSet* set = bars->barSets().first();
        double sum = 0;
        for (int i = 0; i < set->count(); ++i)
            sum += set->at(i);
        return std::pair{set->count(), sum};
    };
    std::vector<double> read, drawn, whole, cpu;
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        tab->chartsWindow()->close();
        const double cpuBefore = bench::usageSeconds(RUSAGE_SELF);
        t.start();
        if (!lavena::test::selectPeriod(&c))
            bench::wrong(QStringLiteral("the period was not shown in time"));
        const double afterRead = t.nsecsElapsed() / 1e6;
        tab->openChartsWindow();
        tab->chartsWindow()->grab();  // painted once, as the screen would show it
        const double total = t.nsecsElapsed() / 1e6;
        cpu.push_back(bench::usageSeconds(RUSAGE_SELF) - cpuBefore);
        read.push_back(afterRead);
        drawn.push_back(total - afterRead);
        whole.push_back(total);
        bench::expectCount(QStringLiteral("rows of the period view"), child<TextGrid>(&c, "ncgrd1")->rows(),
                           expected.rows);
        bench::expectMoney(QStringLiteral("the period view's total"),
                           Money::parse(child<QLabel>(&c, "L_itogo2")->text()).value_or(Money::whole(-1)),
                           expected.takings);
        // Sums of bars are sums of doubles: amounts in halves of a rouble add up exactly.
        const auto [days, takings] = barsOf("chart_days");
        bench::expectCount(QStringLiteral("bars of the takings per day"), days,
                           kYearStart.daysTo(kYearEnd) + 1);
        bench::expectMoney(QStringLiteral("the takings per day summed"), Money::fromDouble(takings),
                           expected.takings);
        const auto [hours, cars] = barsOf("chart_hours");
        bench::expectCount(QStringLiteral("bars of the cars per hour"), hours, 24);
        bench::expectCount(QStringLiteral("the cars per hour summed"), qint64(cars), expected.rows);
    }
    // The parts of the period view's selection, each on one thread: its compact read of the visits,
    // and what their tickets said (the paid total), summed from the charges read beside the rows.
    std::vector<double> rowsRead, paidRead;
    double rowsCpu = 0, paidCpu = 0;
    Store& store = program->site().store();
    for (int i = 0; i < runs; ++i) {
        double cpuBefore = bench::usageSeconds(RUSAGE_SELF);
        t.start();
        const VisitRows rows = store.visitRowsLeftBetween(kYearStart, kYearEnd, std::nullopt);
        rowsRead.push_back(t.nsecsElapsed() / 1e6);
        rowsCpu += bench::usageSeconds(RUSAGE_SELF) - cpuBefore;
        cpuBefore = bench::usageSeconds(RUSAGE_SELF);
        t.start();
        const PaidTotal paid = store.paidOfRows(rows);
        paidRead.push_back(t.nsecsElapsed() / 1e6);
        paidCpu += bench::usageSeconds(RUSAGE_SELF) - cpuBefore;
        bench::expectCount(QStringLiteral("rows of the compact read"), rows.size(), expected.rows);
        bench::expectMoney(QStringLiteral("the paid total"), paid.paid, expected.paid);
        bench::expectCount(QStringLiteral("visits with a known charge"), paid.known, expected.rows);
        bench::expectCount(QStringLiteral("visits with a bonus"), paid.bonuses, expected.bonuses);
    }
    std::printf("%d visits, %d runs: %s\n", visits, runs,
                qPrintable(child<QLabel>(tab->chartsWindow(), "L_charts_period")->text()));
    std::printf("  period read (the period view's)  median %7.1f ms\n", median(read));
    std::printf("    of it the visits' compact read   median %7.1f ms, processor %.3f s in all\n",
                median(rowsRead), rowsCpu);
    std::printf("    of it the paid total's read      median %7.1f ms, processor %.3f s in all\n",
                median(paidRead), paidCpu);
    std::printf("  charts drawn and painted          median %7.1f ms\n", median(drawn));
    std::printf(
        "  whole, from the click             median %7.1f ms, worst %7.1f ms, processor median %.3f s\n",
        median(whole), *std::max_element(whole.begin(), whole.end()), median(cpu));
    if (!inst.dialogs.errors.isEmpty())
        bench::wrong(QStringLiteral("the program showed: ") +
                     inst.dialogs.errors.join(QStringLiteral(" | ")));
    std::printf(
        "answers checked: the view's rows and total, both charts' bars, the compact read and its paid "
        "total\n");
    return 0;
}
