// One process of the load test: the real program in-process.
//   load_gate in|out APPDIR COUNT [tolerant]   a gate serving COUNT customers at its terminal
//   load_gate view APPDIR                      the console showing the year's period view over and
//                                              over until the file APPDIR/stop appears
// The exit gate settles each phone as soon as the entry gate has registered it. Every ticket that
// reaches the printer is appended to APPDIR/printed-in.txt or printed-out.txt (its phone). Prints a
// line with the counts and exits non-zero on any failure the program reported. A tolerant gate
// (the database server is stopped under it) goes on after a failure and reports it in its counts.

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "app/program.h"
#include "gui/terminal/gateterminal.h"
#include "gui/widgets/spinfield.h"
#include "mock/fixedclock.h"
#include "mock/recordingdialogs.h"
#include "print/printer.h"
#include "store/store.h"
#include "support/controls.h"

using namespace lavena;
using lavena::test::child;

namespace {

// A printer that takes every form at once; the gate asks it whether the last customer's ticket
// came out.
class CountingPrinter final : public PrintOutput {
public:
    PrintResult print(const Layout&) override {
        ++printed;
        return {};
    }
    int printed = 0;
};

void openLike(Store& store, const Store& as) {
    if (as.server())
        store.open(*as.server());
    else
        store.open(as.path());
}

int readNumber(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : -1;
}

void writeNumber(const QString& path, int n) {
    QFile f(path + QStringLiteral(".new"));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QByteArray::number(n));
        f.close();
        QFile::remove(path);
        f.rename(path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const bool exitGate = mode == QLatin1String("out");
    const bool viewer = mode == QLatin1String("view");
    const QString appDir = QString::fromLocal8Bit(argv[2]);
    const int count = argc > 3 ? std::atoi(argv[3]) : 0;
    const bool tolerant = argc > 4 && QString::fromLocal8Bit(argv[4]) == QLatin1String("tolerant");

    RecordingDialogs dialogs;
    FixedClock clock(QDateTime(QDate(2026, 12, 12), QTime(8, 0)));
    CountingPrinter printer;
    Services s;
    s.appDir = appDir;
    s.dialogs = &dialogs;
    s.clock = &clock;
    s.printer = &printer;
    s.fetchTime = [](const QString&, int) -> QDateTime { throw std::runtime_error("no time server here"); };
    Program program(s);
    OperatorConsole& console = *program.console();

    if (viewer) {
        child<QDateEdit>(&console, "dtp1")->setDate(QDate(2026, 1, 1));
        child<QDateEdit>(&console, "dtp2")->setDate(QDate(2026, 12, 31));
        int views = 0;
        while (!QFile::exists(appDir + QStringLiteral("/stop"))) {
            test::selectPeriod(&console);  // guarded, as the operator's click
            ++views;
            if (!dialogs.errors.isEmpty() && !tolerant)
                break;
        }
        std::printf("view: %d year views, errors %lld%s%s\n", views,
                    static_cast<long long>(dialogs.errors.size()), dialogs.errors.isEmpty() ? "" : ": ",
                    dialogs.errors.isEmpty() ? "" : qPrintable(dialogs.errors.first()));
        return dialogs.errors.isEmpty() || tolerant ? 0 : 1;
    }

    GateTerminal& t = *program.terminal();
    t.workArea = []() { return QRect(0, 0, 1024, 768); };
    child<QCheckBox>(&console, "cb_print")->setChecked(true);
    child<SpinField>(&console, "se_posts")->setValue(count + 1);
    exitGate ? child<QPushButton>(&console, "SCButton7")->click()
             : child<QPushButton>(&console, "SCButton6")->click();

    QFile printedFile(appDir +
                      (exitGate ? QStringLiteral("/printed-out.txt") : QStringLiteral("/printed-in.txt")));
    printedFile.open(QIODevice::WriteOnly | QIODevice::Append);
    const QString progress = appDir + QStringLiteral("/entry.progress");

    Store watch;  // the exit gate waits for each registration through a connection of its own
    openLike(watch, program.site().store());
    int served = 0;
    int notFound = 0;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const QString phone = QStringLiteral("8%1").arg(9000000000LL + i);
        if (exitGate) {
            // Wait until the entry gate registered this phone, or (tolerant) gave up on it.
            bool registered = false;
            for (;;) {
                const int entered = tolerant ? readNumber(progress) : -1;
                try {
                    registered = watch.openVisitOf(phone, clock.today()).has_value();
                } catch (const DbError&) {
                    QThread::msleep(20);  // the server is away; the watch connects again
                    continue;
                }
                if (registered || entered > i)
                    break;
                QThread::usleep(500);
            }
            if (!registered) {
                ++failed;  // its entry failed: nobody to let out
                continue;
            }
        }
        const int printedBefore = printer.printed;
        const qsizetype errorsBefore = dialogs.errors.size();
        clock.advance(1);
        child<QPushButton>(&t, "SCButton5")->click();
        child<QLineEdit>(&t, "Edit1")->setText(phone);
        child<QPushButton>(&t, "SCButton12")->click();
        if (printer.printed > printedBefore) {
            printedFile.write(phone.toLatin1() + '\n');
            printedFile.flush();
            ++served;
        } else {
            ++failed;
        }
        if (exitGate && !tolerant && watch.openVisitOf(phone, clock.today()))
            ++notFound;  // still open: not settled
        t.idleAfterTicket();
        if (!exitGate)
            writeNumber(progress, i + 1);
        if (tolerant)
            QThread::msleep(10);  // customers come at a pace: some of them meet the server away
        if (!tolerant && (dialogs.errors.size() > errorsBefore || failed > 0))
            break;
    }
    std::printf("%s: served %d, failed %d, not settled %d, errors %lld%s%s\n", exitGate ? "exit" : "entry",
                served, failed, notFound, static_cast<long long>(dialogs.errors.size()),
                dialogs.errors.isEmpty() ? "" : ": ",
                dialogs.errors.isEmpty() ? "" : qPrintable(dialogs.errors.first()));
    // A gate never puts an error box before a customer, not even while the server is away.
    if (tolerant)
        return dialogs.errors.isEmpty() ? 0 : 1;
    return served == count && notFound == 0 && dialogs.errors.isEmpty() ? 0 : 1;
}
