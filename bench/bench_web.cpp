// The gate beside its owner's page: a ticket every 100 ms for 10 s, once with the page left alone
// and once while it is requested 50 times a second (logged in, "Сейчас", each request reading the
// day's visits). Prints each ticket's time and the gate's longest event-loop pause, with and
// without the load.
//   bench_web [seconds=10] [requests per second=50]
//   (small, as a check of its answers: 1 20)
// Every answer is checked: each ticket stored and printed, the load logged in and every page it
// asked for served as "Сейчас"; a wrong one exits 1 with "WRONG ANSWER: ..." on standard error.
// Beside the clock, the processor time of each phase: the gate's thread, and this whole process
// (the gate, the page's threads and the load's client).

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>

#include "answers.h"
#include "app/program.h"
#include "cputime.h"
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
    if (seconds < 1 || perSecond < 1) {
        std::fprintf(stderr, "usage: bench_web [seconds] [requests per second], each at least 1\n");
        return 2;
    }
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
    const auto report = [](const char* what, const test::GateRun& run, double gateCpu, double processCpu) {
        std::printf(
            "%s: %d tickets (%d stored, %d printed), ticket median %.2f ms, worst %.2f ms, longest "
            "event-loop pause %.2f ms; processor: the gate's thread %.3f s, the process %.3f s\n",
            what, run.tickets, run.stored, run.printed, run.ticketMs[run.ticketMs.size() / 2],
            run.ticketMs.back(), run.longestPauseMs, gateCpu, processCpu);
    };
    const auto check = [](const char* what, const test::GateRun& run) {
        if (run.tickets == 0)
            bench::wrong(QStringLiteral("%1: no ticket issued").arg(QLatin1String(what)));
        bench::expectCount(QStringLiteral("%1: tickets stored").arg(QLatin1String(what)), run.stored,
                           run.tickets);
        bench::expectCount(QStringLiteral("%1: tickets printed").arg(QLatin1String(what)), run.printed,
                           run.tickets);
    };
    // A gate's run with the processor time of the gate's thread and of the whole process.
    const auto gateRun = [&](qint64 firstPhone, double& gateCpu, double& processCpu) {
        const double gateBefore = bench::threadSeconds(), processBefore = bench::usageSeconds(RUSAGE_SELF);
        const test::GateRun run = test::runGate(*program->gate(), inst.clock, seconds, 100, firstPhone);
        gateCpu = bench::threadSeconds() - gateBefore;
        processCpu = bench::usageSeconds(RUSAGE_SELF) - processBefore;
        return run;
    };
    double gateCpu = 0, processCpu = 0;
    const test::GateRun idle = gateRun(9100000000LL, gateCpu, processCpu);
    check("page idle", idle);
    report("page idle     ", idle, gateCpu, processCpu);
    test::PageLoad load(page.port(), defaultWebCertificatePath(inst.dir()), password, perSecond);
    load.start();
    const test::GateRun loaded = gateRun(9200000000LL, gateCpu, processCpu);
    load.stop();
    check("page requested", loaded);
    if (!load.loggedIn())
        bench::wrong(QStringLiteral("the load never logged in to the page"));
    if (load.served() == 0)
        bench::wrong(QStringLiteral("the load was served no page"));
    bench::expectCount(QStringLiteral("pages the load asked for that were not \"Сейчас\""), load.failed(), 0);
    report("page requested", loaded, gateCpu, processCpu);
    std::printf("page: %d requests served (%.1f a second), %d failed\n", load.served(),
                double(load.served()) / seconds, load.failed());
    std::printf("answers checked: every ticket stored and printed, the load logged in and served\n");
    return 0;
}
