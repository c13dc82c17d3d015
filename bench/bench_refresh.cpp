// The work tab's refresh, which runs at every customer request and after every ticket.
//   bench_refresh [visits today=5000] [runs=31]
// Half of the day's visits are served, half still in service.

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

#include "store/store.h"
#include "support/fixture.h"

using namespace lavena;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 31;

    test::Installation inst;
    {
        Store store;
        store.open(inst.dbPath());
        store.inTransaction([&] {
            const QDate today = inst.clock.today();
            for (int i = 0; i < visits; ++i) {
                const QTime in = QTime(6, 0).addSecs(i * 7);
                const qint64 id = store.enterVisit(today, in, QStringLiteral("8%1").arg(9000000000LL + i),
                                                   i % 10 == 0 ? OperatorPost : SelfServicePost, 1);
                if (i % 2 == 0)
                    store.settleVisit(id, today, in.addSecs(1500), QStringLiteral("12,5"));
            }
        });
    }
    auto program = inst.start();
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        t.start();
        program->aForm1->SCButton5Click();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "refresh with %d visits today (%d served): median %.2f ms, min %.2f ms, max %.2f ms (%d runs)\n",
        visits, (visits + 1) / 2, ms[ms.size() / 2], ms.front(), ms.back(), runs);
    return 0;
}
