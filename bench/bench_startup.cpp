// Start-up time of the whole program against a database of many settled visits, with the clock's
// question to a time server of the bench's own on 127.0.0.1 that answers at once (the clock itself
// is never set: the installation's setter only records): until the console is up, and until the
// clock's answer is in as well.
//   bench_startup [visits=1000000] [runs=7] [long-line-bytes=0]
//   (small, as a check of its answers: 5000 3)
// With long-line-bytes, the settings file carries one line that long (a value pasted by mistake).
// Every start's answer is checked: the work tab's lists and cash total of today as the benchmark
// wrote them, and the clock set from the server's answer; a wrong one exits 1 with "WRONG ANSWER:
// ..." on standard error. Beside the clock, the processor time of each start (this process's).

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "answers.h"
#include "gui/widgets/textgrid.h"
#include "io/inifile.h"
#include "io/timeprotocol.h"
#include "site/clocksync.h"
#include "site/site.h"
#include "store/store.h"
#include "support/fixture.h"
#include "yearofvisits.h"

using namespace lavena;
using lavena::test::child;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Prices are read in the default locale; the car wash's is Russian, where "12,5" is a number.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    const int longLine = argc > 3 ? std::atoi(argv[3]) : 0;
    if (visits < 1 || runs < 1) {
        std::fprintf(stderr,
                     "usage: bench_startup [visits] [runs] [long-line-bytes], visits and runs at least 1\n");
        return 2;
    }

    test::Installation inst;
    if (longLine > 0)
        inst.settings().write_setting(QStringLiteral("notes"), QStringLiteral("pasted"),
                                      QString(longLine, QLatin1Char('x')));
    QElapsedTimer t;
    t.start();
    fillYearOfVisits(inst.dbPath(), visits);
    std::printf("filled %d visits in %.1f s\n", visits, t.elapsed() / 1000.0);

    // The time protocol's answer: seconds since 1900, four bytes, big-endian.
    QTcpServer timeServer;
    timeServer.listen(QHostAddress::LocalHost);
    QObject::connect(&timeServer, &QTcpServer::newConnection, [&timeServer] {
        while (QTcpSocket* client = timeServer.nextPendingConnection()) {
            const quint32 seconds = quint32(QDateTime::currentSecsSinceEpoch() + 2208988800LL);
            const char bytes[] = {char(seconds >> 24), char((seconds >> 16) & 0xff),
                                  char((seconds >> 8) & 0xff), char(seconds & 0xff)};
            client->write(bytes, 4);
            client->disconnectFromHost();
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    inst.settings().write_setting(QStringLiteral("time"), QStringLiteral("server"),
                                  QStringLiteral("127.0.0.1:%1").arg(timeServer.serverPort()));
    inst.fetchTime = [](const QString& host, int port) { return fetchServerTime(host, port); };

    // Today's visits as the year above holds them: all served.
    const QDate today = inst.clock.today();
    const YearExpected expected = expectedOfYear(visits, today, today);
    std::vector<double> ms, withClock, cpu;
    for (int i = 0; i < runs; ++i) {
        const double cpuBefore = bench::usageSeconds(RUSAGE_SELF);
        t.restart();
        auto program = inst.start({QStringLiteral("in")});
        ms.push_back(t.nsecsElapsed() / 1e6);
        while (program->site().clockSync().asking())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        withClock.push_back(t.nsecsElapsed() / 1e6);
        cpu.push_back(bench::usageSeconds(RUSAGE_SELF) - cpuBefore);
        OperatorConsole* console = program->console();
        bench::expectCount(QStringLiteral("cars in service at start"),
                           child<TextGrid>(console, "ncgrd_in")->rows(), 0);
        bench::expectCount(QStringLiteral("cars served today at start"),
                           child<TextGrid>(console, "ncgrd_out")->rows(), expected.rows);
        bench::expectMoney(QStringLiteral("the cash total at start"),
                           Money::parse(child<QLabel>(console, "Label4")->text()).value_or(Money::whole(-1)),
                           expected.takings);
        const QString clock = program->site().clockSync().state();
        if (!clock.startsWith(QStringLiteral("Часы установлены по 127.0.0.1")))
            bench::wrong(QStringLiteral("the clock after start: ") + clock);
        bench::expectCount(QStringLiteral("times the clock was set"), inst.clockSetter.calls, i + 1);
        if (std::abs(inst.clockSetter.lastSet.secsTo(QDateTime::currentDateTimeUtc())) > 5)
            bench::wrong(QStringLiteral("the clock was set to %1, not to the server's time")
                             .arg(inst.clockSetter.lastSet.toString(Qt::ISODate)));
    }
    std::sort(ms.begin(), ms.end());
    std::sort(withClock.begin(), withClock.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("start-up with %d visits: median %.1f ms, min %.1f ms, max %.1f ms (%d runs)\n", visits,
                ms[ms.size() / 2], ms.front(), ms.back(), runs);
    std::printf(
        "  with the clock's answer in: median %.1f ms, min %.1f ms, max %.1f ms; clock setter called %d "
        "times\n",
        withClock[withClock.size() / 2], withClock.front(), withClock.back(), inst.clockSetter.calls);
    std::printf("  processor time of a start (this process, all its threads): median %.3f s\n",
                cpu[cpu.size() / 2]);
    if (!inst.dialogs.messages.isEmpty() || !inst.dialogs.errors.isEmpty())
        bench::wrong(QStringLiteral("the program showed: ") +
                     (inst.dialogs.errors + inst.dialogs.messages).join(QStringLiteral(" | ")));
    std::printf("answers checked: today's lists and cash total at every start, the clock set each time\n");
    return 0;
}
