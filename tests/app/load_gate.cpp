// One gate of the load test: the real program in-process, serving N customers at its terminal.
//   load_gate in|out APPDIR COUNT
// The exit gate settles each phone as soon as the entry gate has registered it. Prints a line with
// the counts and exits non-zero on any failure the program reported.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "app/program.h"
#include "gui/terminal/tform2.h"
#include "gui/widgets/spinfield.h"
#include "mock/fixedclock.h"
#include "mock/recordingdialogs.h"
#include "print/printer.h"
#include "store/store.h"

using namespace lavena;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const bool exitGate = QString::fromLocal8Bit(argv[1]) == QLatin1String("out");
    const QString appDir = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);

    RecordingDialogs dialogs;
    FixedClock clock(QDateTime(QDate(2026, 12, 12), QTime(8, 0)));
    PdfFolderOutput printer(appDir + QStringLiteral("/print"), clock);
    Services s;
    s.appDir = appDir;
    s.dialogs = &dialogs;
    s.clock = &clock;
    s.printer = &printer;
    s.fetchTime = [](const QString&, int) -> QDateTime { throw std::runtime_error("no time server here"); };
    Program program(s);
    TaForm1& console = *program.aForm1;
    TForm2& t = *program.Form2;
    t.workArea = []() { return QRect(0, 0, 1024, 768); };
    console.cb_print->setChecked(false);
    console.se_posts->setValue(count + 1);
    exitGate ? console.SCButton7->click() : console.SCButton6->click();

    Store watch;  // the exit gate waits for each registration through a connection of its own
    watch.open(console.store().path());
    int served = 0;
    int notFound = 0;
    for (int i = 0; i < count; ++i) {
        const QString phone = QStringLiteral("8%1").arg(9000000000LL + i);
        if (exitGate) {
            while (!watch.openVisitOf(phone, clock.today()))
                QThread::usleep(500);
        }
        clock.advance(1);
        t.SCButton5->click();
        t.Edit1->setText(phone);
        t.SCButton12->click();
        if (exitGate && watch.openVisitOf(phone, clock.today()))
            ++notFound;  // still open: not settled
        if (!dialogs.errors.isEmpty())
            break;
        ++served;
        t.Timer1Timer();
    }
    std::printf("%s: served %d, not settled %d, errors %lld%s%s\n", exitGate ? "exit" : "entry", served,
                notFound, static_cast<long long>(dialogs.errors.size()), dialogs.errors.isEmpty() ? "" : ": ",
                dialogs.errors.isEmpty() ? "" : qPrintable(dialogs.errors.first()));
    return served == count && notFound == 0 && dialogs.errors.isEmpty() ? 0 : 1;
}
