// The owner's page in its own process (`lavena --serve`, the build's executable) under each attack,
// while a logged-in owner asks for "Сейчас" four times a second and the gate issues a ticket every
// 100 ms in this process. Prints, per attack: what the attacker saw, the page process's peak
// memory, the owner's answers and longest wait, and the gate's ticket times.
//   bench_pageattacks [path of lavena]

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <functional>

#include "app/program.h"
#include "support/fixture.h"
#include "support/pageattacks.h"
#include "support/pageload.h"

using namespace lavena;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QString exe = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lavena"));
    const std::string password = "bench-password";
    test::Installation inst;
    QTemporaryDir data;
    test::ServeProcess page(exe, inst.dir(), data.path(), QString::fromStdString(password));
    if (page.port() <= 0) {
        std::fprintf(stderr, "the page did not start from %s\n", qPrintable(exe));
        return 1;
    }
    auto program = inst.start();
    const int port = page.port();
    const std::string cookie = test::logIn(port, password);
    std::printf("page process at start: %lld kB resident\n", page.statusKb("VmRSS"));

    struct Attack {
        const char* name;
        std::function<QString()> run;
    };
    const std::vector<Attack> attacks{
        {"none (owner alone, 5 s)",
         [] {
             std::this_thread::sleep_for(std::chrono::seconds(5));
             return QString();
         }},
        {"header flood: 3 connections x 2,000,000 header lines",
         [port] {
             const test::FloodResult r = test::headerFlood(port, 3, 2000000);
             return QStringLiteral("%1 of 3 refused after %2 lines sent").arg(r.refused).arg(r.linesSent);
         }},
        {"slow clients: 30 from 10 addresses, a byte a second",
         [port] {
             const test::SlowResult r = test::slowClients(port, 30, 10, 1000, 20);
             return QStringLiteral("%1 still open, the last closed after %2 s")
                 .arg(r.stillOpen)
                 .arg(r.longestHeldS, 0, 'f', 1);
         }},
        {"parallel logins: 1,000 from 250 addresses, 100 at once",
         [port] {
             const test::LoginResult r = test::parallelLogins(port, 1000, 100, 250, "127.0.2.");
             return QStringLiteral("%1 checked, %2 busy, %3 told to wait, %4 unanswered, %5 connections tried again")
                 .arg(r.checked)
                 .arg(r.busy)
                 .arg(r.limited)
                 .arg(r.failed)
                 .arg(r.retried);
         }},
        {"logins from one address: 100, 12 at once",
         [port] {
             const test::LoginResult r = test::parallelLogins(port, 100, 12, 1, "127.0.3.");
             return QStringLiteral("%1 passwords checked, %2 busy, %3 told to wait, %4 connections tried again")
                 .arg(r.checked)
                 .arg(r.busy)
                 .arg(r.limited)
                 .arg(r.retried);
         }},
    };
    for (const Attack& attack : attacks) {
        test::OwnerWatch owner(port, cookie);
        QString seen;
        const test::GateRun gate = test::runGateDuring(*program->gate(), inst.clock, [&] { seen = attack.run(); });
        owner.stop();
        std::printf("%s\n  attacker: %s\n  page process: peak %lld kB, now %lld kB\n  owner: %d answers, %d "
                    "failed, longest %.0f ms\n  gate: %d tickets (%d stored), median %.2f ms, worst %.2f ms\n",
                    attack.name, qPrintable(seen), page.statusKb("VmHWM"), page.statusKb("VmRSS"), owner.served(),
                    owner.failed(), owner.longestMs(), gate.tickets, gate.stored,
                    gate.ticketMs[gate.ticketMs.size() / 2], gate.ticketMs.back());
        std::fflush(stdout);
    }
    return page.stop() == 0 ? 0 : 1;
}
