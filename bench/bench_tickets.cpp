// Time per ticket at the print button, entry and exit, printing to PDF, with many visits already
// stored today.
//   bench_tickets [visits today=5000] [tickets=50]

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

#include "gui/terminal/tform2.h"
#include "gui/widgets/spinfield.h"
#include "store/store.h"
#include "support/fixture.h"

using namespace lavena;

namespace {

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.2f ms, worst %.2f ms (%zu tickets)\n", what, ms[ms.size() / 2], ms.back(),
                ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int tickets = argc > 2 ? std::atoi(argv[2]) : 50;

    test::Installation inst;
    {
        Store store;
        store.open(inst.dbPath());
        store.inTransaction([&] {
            for (int i = 0; i < visits; ++i) {
                const QTime in = QTime(6, 0).addSecs(i * 5);
                const qint64 id = store.enterVisit(
                    inst.clock.today(), in, QStringLiteral("8%1").arg(8000000000LL + i), SelfServicePost, 1);
                if (i % 2 == 0)
                    store.settleVisit(id, inst.clock.today(), in.addSecs(1500), QStringLiteral("10"));
            }
        });
    }
    auto program = inst.start();
    TaForm1& c = *program->aForm1;
    TForm2& t = *program->Form2;
    t.workArea = []() { return QRect(0, 0, 1024, 768); };
    c.cb_print->setChecked(true);
    c.se_posts->setValue(visits + tickets + 1);

    const auto serve = [&](bool exit, int i) {
        exit ? c.SCButton7->click() : c.SCButton6->click();
        t.SCButton5->click();
        t.Edit1->setText(QStringLiteral("8%1").arg(9000000000LL + i));
        QElapsedTimer timer;
        timer.start();
        t.SCButton12->click();
        const double ms = timer.nsecsElapsed() / 1e6;
        t.Timer1Timer();
        inst.clock.advance(60);
        return ms;
    };
    std::vector<double> entry, exit;
    for (int i = 0; i < tickets; ++i)
        entry.push_back(serve(false, i));
    for (int i = 0; i < tickets; ++i)
        exit.push_back(serve(true, i));
    std::printf("with %d visits stored today:\n", visits);
    report("entry ticket", entry);
    report("exit ticket", exit);
    return inst.dialogs.errors.isEmpty() ? 0 : 1;
}
