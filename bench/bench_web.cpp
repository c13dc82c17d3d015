// The gate beside its owner's page: a ticket every 100 ms for 10 s, once with the page left alone
// and once while it is requested 50 times a second (logged in, "Сейчас", each request reading the
// day's visits). Prints each ticket's time and the gate's longest event-loop pause, with and
// without the load.
//   bench_web [seconds=10] [requests per second=50]

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>

#include "app/program.h"
#include "io/inifile.h"
#include "site/sitesettings.h"
#include "support/fixture.h"
#include "support/pageload.h"
#include "web/certificate.h"
#include "web/statusserver.h"
#include "web/webaccess.h"

using namespace lavena;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int perSecond = argc > 2 ? std::atoi(argv[2]) : 50;
    const QString password = QStringLiteral("bench-password");

    test::Installation inst;
    SettingsFile s = inst.settings();
    s.write_setting(QStringLiteral("web"), QStringLiteral("password"), hashWebPassword(password));
    s.write_setting(QStringLiteral("web"), QStringLiteral("port"), QStringLiteral("0"));
    s.write_setting(QStringLiteral("web"), QStringLiteral("listen"), QStringLiteral("127.0.0.1"));
    auto program = inst.start();
    // The page as `lavena --serve` runs it, here in the gate's process: what the gate would pay if
    // they shared one (bench_pageattacks runs the page in its own).
    StatusServer page(*webSettings(SiteSettings(inst.dir()), inst.dir()),
                      StatusServer::Sources{inst.dir(), QDir::currentPath(), &inst.clock, {}});
    QString why;
    if (!page.start(&why)) {
        std::fprintf(stderr, "the page did not start: %s\n", qPrintable(why));
        return 1;
    }
    const auto report = [](const char* what, const test::GateRun& run) {
        std::printf(
            "%s: %d tickets (%d stored, %d printed), ticket median %.2f ms, worst %.2f ms, longest "
            "event-loop pause %.2f ms\n",
            what, run.tickets, run.stored, run.printed, run.ticketMs[run.ticketMs.size() / 2],
            run.ticketMs.back(), run.longestPauseMs);
    };
    report("page idle     ", test::runGate(*program->gate(), inst.clock, seconds, 100, 9100000000LL));
    test::PageLoad load(page.port(), defaultWebCertificatePath(inst.dir()), password,
                        perSecond);
    load.start();
    const test::GateRun loaded = test::runGate(*program->gate(), inst.clock, seconds, 100, 9200000000LL);
    load.stop();
    report("page requested", loaded);
    std::printf("page: %d requests served (%.1f a second), %d failed\n", load.served(),
                double(load.served()) / seconds, load.failed());
    return load.failed() == 0 ? 0 : 1;
}
