// Start-up time of the whole program against a database of many settled visits, with the clock's
// question to a time server of the bench's own on 127.0.0.1 that answers at once (the clock itself
// is never set: the installation's setter only records): until the console is up, and until the
// clock's answer is in as well.
//   bench_startup [visits=1000000] [runs=7] [long-line-bytes=0]
// With long-line-bytes, the settings file carries one line that long (a value pasted by mistake).

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>

#include "io/inifile.h"
#include "io/timeprotocol.h"
#include "site/clocksync.h"
#include "site/site.h"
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

    // The time protocol's answer: seconds since 1900, four bytes, big-endian.
    QTcpServer timeServer;
    timeServer.listen(QHostAddress::LocalHost);
    QObject::connect(&timeServer, &QTcpServer::newConnection, [&timeServer] {
        while (QTcpSocket* client = timeServer.nextPendingConnection()) {
            const quint32 seconds = quint32(QDateTime::currentSecsSinceEpoch() + 2208988800LL);
            const char bytes[] = {char(seconds >> 24), char((seconds >> 16) & 0xff), char((seconds >> 8) & 0xff),
                                  char(seconds & 0xff)};
            client->write(bytes, 4);
            client->disconnectFromHost();
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    inst.settings().write_setting(QStringLiteral("time"), QStringLiteral("server"),
                                  QStringLiteral("127.0.0.1:%1").arg(timeServer.serverPort()));
    inst.fetchTime = [](const QString& host, int port) { return fetchServerTime(host, port); };

    std::vector<double> ms;
    std::vector<double> withClock;
    for (int i = 0; i < runs; ++i) {
        t.restart();
        auto program = inst.start({QStringLiteral("in")});
        ms.push_back(t.nsecsElapsed() / 1e6);
        while (program->site().clockSync().asking())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        withClock.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(withClock.begin(), withClock.end());
    std::printf("start-up with %d visits: median %.1f ms, min %.1f ms, max %.1f ms (%d runs)\n", visits,
                ms[ms.size() / 2], ms.front(), ms.back(), runs);
    std::printf("  with the clock's answer in: median %.1f ms, min %.1f ms, max %.1f ms; clock setter called %d "
                "times\n",
                withClock[withClock.size() / 2], withClock.front(), withClock.back(),
                inst.clockSetter.calls);
    return inst.dialogs.messages.isEmpty() && inst.dialogs.errors.isEmpty() ? 0 : 1;
}
