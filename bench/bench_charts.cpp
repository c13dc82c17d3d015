// The reports tab's charts of a year of visits: the period read (the period view's own compact read,
// which counts the charts in the same pass), then the two charts drawn in their window, painted
// once. The owner waits for the sum of both.
//   bench_charts [visits=1000000] [runs=5]

#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gui/console/chartswindow.h"
#include "gui/console/reportstab.h"
#include "store/store.h"
#include "support/fixture.h"
#include "yearofvisits.h"

using namespace lavena;
using lavena::test::child;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

    test::Installation inst;
    fillYearOfVisits(inst.dbPath(), visits);
    auto program = inst.start();
    OperatorConsole& c = *program->console();
    auto* tab = child<ReportsTab>(&c, "ts3");
    child<QDateEdit>(&c, "dtp1")->setDate(kYearStart);
    child<QDateEdit>(&c, "dtp2")->setDate(kYearEnd);

    std::vector<double> read, drawn, whole;
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        tab->chartsWindow()->close();
        t.start();
        lavena::test::selectPeriod(&c);
        const double afterRead = t.nsecsElapsed() / 1e6;
        tab->openChartsWindow();
        tab->chartsWindow()->grab();  // painted once, as the screen would show it
        const double total = t.nsecsElapsed() / 1e6;
        read.push_back(afterRead);
        drawn.push_back(total - afterRead);
        whole.push_back(total);
    }
    // The parts of the period view's selection, each on one thread: its compact read of the visits,
    // and what their tickets said (the paid total), summed from the charges read beside the rows.
    std::vector<double> rowsRead, paidRead;
    Store& store = program->site().store();
    for (int i = 0; i < runs; ++i) {
        t.start();
        const VisitRows rows = store.visitRowsLeftBetween(kYearStart, kYearEnd, std::nullopt);
        rowsRead.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        store.paidOfRows(rows);
        paidRead.push_back(t.nsecsElapsed() / 1e6);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("%d visits, %d runs: %s\n", visits, runs,
                qPrintable(child<QLabel>(tab->chartsWindow(), "L_charts_period")->text()));
    std::printf("  period read (the period view's)  median %7.1f ms\n", median(read));
    std::printf("    of it the visits' compact read   median %7.1f ms\n", median(rowsRead));
    std::printf("    of it the paid total's read      median %7.1f ms\n", median(paidRead));
    std::printf("  charts drawn and painted          median %7.1f ms\n", median(drawn));
    std::printf("  whole, from the click             median %7.1f ms, worst %7.1f ms\n", median(whole),
                *std::max_element(whole.begin(), whole.end()));
    return inst.dialogs.errors.isEmpty() ? 0 : 1;
}
