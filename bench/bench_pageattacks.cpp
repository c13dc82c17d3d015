// The owner's page in its own process (`lavena --serve`, the build's executable) under each attack,
// while a logged-in owner asks for "Сейчас" four times a second and the gate issues a ticket every
// 100 ms in this process. Prints, per attack: what the attacker saw, the page process's peak
// memory and processor time, the owner's answers and longest wait, and the gate's ticket times.
//   bench_pageattacks [path of lavena] [small]
//   (small, as a check of its answers: each attack a few seconds, the slow clients past the page's
//   deadline for headers)
// Every answer is checked: every flooding connection refused, no slow client left open, every
// login answered (and from one address no more passwords checked than the page allows), every
// owner's request answered with "Сейчас", every ticket stored and printed, the page process still
// running and ending cleanly. A wrong one exits 1 with "WRONG ANSWER: ..." on standard error.

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstring>
#include <functional>

#include "answers.h"
#include "app/program.h"
#include "cputime.h"
#include "support/fixture.h"
#include "support/pageattacks.h"
#include "support/pageload.h"
#include "web/statusserver.h"
#include "web/webaccess.h"

using namespace lavena;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QString exe =
        argc > 1 ? QString::fromLocal8Bit(argv[1])
                 : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lavena"));
    const bool small = argc > 2 && std::strcmp(argv[2], "small") == 0;
    // The attacks' sizes; small ones still go past every limit of the page they try.
    const int ownerAloneS = small ? 1 : 5;
    const qint64 floodLines = small ? 20000 : 2000000;
    const int slowClients = small ? 6 : 30, slowAddresses = small ? 3 : 10;
    const int slowS = StatusServer::kHeadersSeconds + (small ? 3 : 12);
    const int logins = small ? 60 : 1000, loginsAtOnce = small ? 12 : 100, loginAddresses = small ? 20 : 250;
    const int oneAddressLogins = small ? 20 : 100;
    const std::string password = "bench-password";
    test::Installation inst;
    QTemporaryDir data;
    test::ServeProcess page(exe, inst.dir(), data.path(), QString::fromStdString(password));
    if (page.port() <= 0)
        bench::wrong(QStringLiteral("the page did not start from ") + exe);
    auto program = inst.start();
    const int port = page.port();
    const std::string cookie = test::logIn(port, password);
    if (cookie.empty())
        bench::wrong(QStringLiteral("the owner was not logged in"));
    std::printf("page process at start: %lld kB resident\n", page.statusKb("VmRSS"));

    // Each attack says what the attacker saw, and empty text when the page let it through.
    struct Attack {
        QString name;
        std::function<QString(QString&)> run;
    };
    const std::vector<Attack> attacks{
        {QStringLiteral("none (owner alone, %1 s)").arg(ownerAloneS),
         [=](QString& seen) {
             std::this_thread::sleep_for(std::chrono::seconds(ownerAloneS));
             seen = QStringLiteral("nothing");
             return QString();
         }},
        {QStringLiteral("header flood: 3 connections x %1 header lines").arg(floodLines),
         [=](QString& seen) {
             const test::FloodResult r = test::headerFlood(port, 3, floodLines);
             seen = QStringLiteral("%1 of 3 refused after %2 lines sent").arg(r.refused).arg(r.linesSent);
             return r.refused == 3 ? QString() : QStringLiteral("a flooding connection was not refused");
         }},
        {QStringLiteral("slow clients: %1 from %2 addresses, a byte a second")
             .arg(slowClients)
             .arg(slowAddresses),
         [=](QString& seen) {
             const test::SlowResult r = test::slowClients(port, slowClients, slowAddresses, 1000, slowS);
             seen = QStringLiteral("%1 still open, the last closed after %2 s")
                        .arg(r.stillOpen)
                        .arg(r.longestHeldS, 0, 'f', 1);
             return r.stillOpen == 0 ? QString() : QStringLiteral("slow clients left open past the deadline");
         }},
        {QStringLiteral("parallel logins: %1 from %2 addresses, %3 at once")
             .arg(logins)
             .arg(loginAddresses)
             .arg(loginsAtOnce),
         [=](QString& seen) {
             const test::LoginResult r =
                 test::parallelLogins(port, logins, loginsAtOnce, loginAddresses, "127.0.2.");
             seen = QStringLiteral(
                        "%1 checked, %2 busy, %3 told to wait, %4 unanswered, %5 connections tried again")
                        .arg(r.checked)
                        .arg(r.busy)
                        .arg(r.limited)
                        .arg(r.failed)
                        .arg(r.retried);
             return r.failed == 0 && r.checked + r.busy + r.limited == logins
                        ? QString()
                        : QStringLiteral("logins unanswered or answered otherwise");
         }},
        {QStringLiteral("logins from one address: %1, 12 at once").arg(oneAddressLogins),
         [=](QString& seen) {
             const test::LoginResult r = test::parallelLogins(port, oneAddressLogins, 12, 1, "127.0.3.");
             seen =
                 QStringLiteral("%1 passwords checked, %2 busy, %3 told to wait, %4 connections tried again")
                     .arg(r.checked)
                     .arg(r.busy)
                     .arg(r.limited)
                     .arg(r.retried);
             if (r.failed != 0 || r.checked + r.busy + r.limited != oneAddressLogins)
                 return QStringLiteral("logins unanswered or answered otherwise");
             return r.checked <= WebSessions::kWrongGuesses
                        ? QString()
                        : QStringLiteral("more passwords checked than allowed");
         }},
    };
    for (const Attack& attack : attacks) {
        test::OwnerWatch owner(port, cookie);
        QString seen, failure;
        const double pageBefore = bench::processTimes(QString::number(page.pid()), false).ticks;
        const double gateBefore = bench::threadSeconds();
        const test::GateRun gate =
            test::runGateDuring(*program->gate(), inst.clock, [&] { failure = attack.run(seen); });
        const double gateCpu = bench::threadSeconds() - gateBefore;
        const double pageCpu = (bench::processTimes(QString::number(page.pid()), false).ticks - pageBefore) /
                               double(sysconf(_SC_CLK_TCK));
        owner.stop();
        std::printf(
            "%s\n  attacker: %s\n  page process: peak %lld kB, now %lld kB, processor %.2f s\n  owner: %d "
            "answers, %d failed, longest %.0f ms\n  gate: %d tickets (%d stored, %d printed), median %.2f "
            "ms, "
            "worst %.2f ms, processor %.3f s (its thread)\n",
            qPrintable(attack.name), qPrintable(seen), page.statusKb("VmHWM"), page.statusKb("VmRSS"),
            pageCpu, owner.served(), owner.failed(), owner.longestMs(), gate.tickets, gate.stored,
            gate.printed, gate.ticketMs[gate.ticketMs.size() / 2], gate.ticketMs.back(), gateCpu);
        std::fflush(stdout);
        if (!failure.isEmpty())
            bench::wrong(attack.name + QStringLiteral(": ") + failure + QStringLiteral(" (") + seen +
                         QLatin1Char(')'));
        if (!page.running())
            bench::wrong(attack.name + QStringLiteral(": the page process ended"));
        bench::expectCount(attack.name + QStringLiteral(": the owner's requests not answered"),
                           owner.failed(), 0);
        if (owner.served() == 0)
            bench::wrong(attack.name + QStringLiteral(": the owner was never answered"));
        bench::expectCount(attack.name + QStringLiteral(": tickets stored"), gate.stored, gate.tickets);
        bench::expectCount(attack.name + QStringLiteral(": tickets printed"), gate.printed, gate.tickets);
    }
    bench::expectCount(QStringLiteral("the page process's exit status"), page.stop(), 0);
    std::printf(
        "answers checked: each attack held off, the owner answered, every ticket stored and printed\n");
    return 0;
}
