// Start-up time of the whole program against a database of many settled visits.
//   bench_startup [visits=1000000] [runs=7] [long-line-bytes=0]
// With long-line-bytes, the settings file carries one line that long (a value pasted by mistake).

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>

#include "store/store.h"
#include "support/fixture.h"
#include "yearofvisits.h"

using namespace lavena;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int visits = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    const int longLine = argc > 3 ? std::atoi(argv[3]) : 0;

    test::Installation inst;
    if (longLine > 0)
        inst.settings().write_setting(QStringLiteral("notes"), QStringLiteral("pasted"),
                                      QString(longLine, QLatin1Char('x')));
    QElapsedTimer t;
    t.start();
    fillYearOfVisits(inst.dbPath(), visits);
    std::printf("filled %d visits in %.1f s\n", visits, t.elapsed() / 1000.0);

    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        t.restart();
        auto program = inst.start({QStringLiteral("in")});
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("start-up with %d visits: median %.1f ms, min %.1f ms, max %.1f ms (%d runs)\n", visits,
                ms[ms.size() / 2], ms.front(), ms.back(), runs);
    return inst.dialogs.messages.isEmpty() && inst.dialogs.errors.isEmpty() ? 0 : 1;
}
