#include "app/program.h"

#include <QDir>
#include <cstdio>

#include "app/install.h"
#include "domain/clock.h"
#include "gui/terminal/tform2.h"
#include "gui/widgets/application.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/guard.h"
#include "io/timeprotocol.h"
#include "print/printer.h"
#include "print/summaries.h"
#include "print/tickets.h"

namespace lavena {

Program::Program(const Services& services) {
    aForm1 = std::make_unique<TaForm1>(state, services);
    runGuarded(*services.dialogs, [this]() { aForm1->FormCreate(); });
    Form2 = std::make_unique<TForm2>(*aForm1);
    aForm1->setTerminal(Form2.get());
    Form3 = std::make_unique<TForm3>(*services.printer);
    Form4 = std::make_unique<TForm4>(*services.printer);
    Form5 = std::make_unique<TForm5>(*services.printer);
    Form6 = std::make_unique<TForm6>(*services.printer);
    Form2->setTickets(Form3.get(), Form6.get());
    aForm1->setSummaries(Form4.get(), Form5.get());
}

Program::~Program() {
    // The console's timers must not reach a terminal window that is gone.
    if (aForm1)
        aForm1->setTerminal(nullptr);
}

namespace {

int runInit(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.at(2).trimmed().isEmpty()) {
        std::fprintf(stderr, "usage: lavena --init DIR\n");
        return 2;
    }
    try {
        const QStringList done = createInstallation(args.at(2), QCoreApplication::applicationDirPath());
        for (const QString& line : done)
            std::printf("%s\n", qPrintable(line));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lavena --init: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int runMain(int argc, char** argv) {
    if (argc >= 2 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--init"))
        return runInit(argc, argv);

    LavenaApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lavena"));
    WidgetDialogs dialogs;
    app.setDialogs(&dialogs);
    SystemClock clock;
    CupsPrintQueue printQueue;
    DefaultPrinterOutput printer(clock, printQueue);
    SystemClockSetter clockSetter;

    Services services;
    services.appDir = QCoreApplication::applicationDirPath();
    services.arguments = app.arguments().mid(1);
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.printer = &printer;
    services.printQueue = &printQueue;
    services.clockSetter = &clockSetter;

    Program program(services);
    QObject::connect(program.aForm1.get(), &TaForm1::closed, &app, &QCoreApplication::quit);
    program.aForm1->show();
    return app.exec();
}

}  // namespace lavena
