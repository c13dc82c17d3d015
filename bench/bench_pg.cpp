// The period view and the gates' tickets on a database server. Run beside a server of its own:
//   bash tests/store/pg_server.sh build/bench/bench_pg [visits=1000000] [runs=5]
// 1. The console's period selection of a whole year of visits, beside psql writing the same rows
//    as CSV (\copy (select ...) to stdout csv), about as fast as reading those rows can be, and
//    beside psql writing them with what each ticket charged, which the view sums too.
// 2. Tickets through the gate (an entry, then the same car's exit, printing off) while another
//    connection reads the year's period over and over: entry and exit timed apart.

#include <sys/resource.h>
#include <unistd.h>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gate/gate.h"
#include "gui/console/reportstab.h"
#include "gui/widgets/textgrid.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/testdb.h"
#include "timings.h"
#include "yearofvisits.h"

using namespace lavena;
using lavena::test::child;

namespace {

const QDate kFirst(2026, 1, 1);
const QDate kLast(2026, 12, 31);

// Processor time the server's processes have spent, in seconds: those running and those ended (a
// connection's process, once it ends, is counted to the server's main process). The benchmark's
// server runs on this machine.
double serverSeconds() {
    double ticks = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open || line.mid(open + 1, close - open - 1) != "postgres")
            continue;
        // after the name: state, then fields 4 to 17, of which 14 to 17 are the times
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        for (int field = 14; field <= 17 && field - 3 < fields.size(); ++field)
            ticks += fields[field - 3].toDouble();
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Processor time of this process (RUSAGE_SELF) or of its ended children (RUSAGE_CHILDREN), in seconds.
double processSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::optional<DbServer> server = test::testServer();
    if (!server) {
        std::fprintf(stderr, "run through tests/store/pg_server.sh\n");
        return 2;
    }

    // A year of settled visits, made by the server itself; ids grow with the date as in a real year.
    test::emptyServerDatabase(*server);
    QElapsedTimer t;
    t.start();
    {
        Store s;
        s.open(*server);
        s.createSchema();
        s.addTariff(QStringLiteral("Самообслуживание"), QStringLiteral("10"));
        s.addTariff(QStringLiteral("Мойка оператором"), QStringLiteral("12,5"));
    }
    fillYearOfVisitsOnServer(*server, visits, kFirst.year());
    std::printf("filled %d visits on the server in %.1f s\n", visits, t.elapsed() / 1000.0);

    test::Installation inst;
    const SettingsFile settings = inst.settings();
    settings.write_setting(QStringLiteral("db"), QStringLiteral("server"), server->address());
    settings.write_setting(QStringLiteral("db"), QStringLiteral("name"), server->name);
    settings.write_setting(QStringLiteral("db"), QStringLiteral("user"), server->user);
    settings.write_setting(QStringLiteral("db"), QStringLiteral("password"), server->password);
    auto program = inst.start();
    OperatorConsole& c = *program->console();
    child<QDateEdit>(&c, "dtp1")->setDate(kFirst);
    child<QDateEdit>(&c, "dtp2")->setDate(kLast);

    // psql writes the same visits, and in a second baseline with what each ticket charged beside
    // them, as the view sums it: the same rows the view reads. Runs take turns, so that a machine
    // that slows down for a while slows each of them alike.
    const QString visitsSql =
        QStringLiteral("select _id, fdate_in, ftime_in, fdate_out, ftime_out, fphonenumber, fposttype, "
                       "ftarif, fcena from tqueue where fdate_out between '%1' and '%2' order by _id")
            .arg(kFirst.toString(Qt::ISODate), kLast.toString(Qt::ISODate));
    const QString withChargesSql =
        QStringLiteral("select q._id, q.fdate_in, q.ftime_in, q.fdate_out, q.ftime_out, q.fphonenumber, "
                       "q.fposttype, q.ftarif, q.fcena, c.amount, c.bonus_kind is not null from tqueue q "
                       "left join tcharge c on c.visit_id = q._id where q.fdate_out between '%1' and '%2' "
                       "order by q._id")
            .arg(kFirst.toString(Qt::ISODate), kLast.toString(Qt::ISODate));
    QTemporaryDir out;
    const auto psqlCopy = [&](const QString& select) {
        QProcess psql;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), server->password);
        psql.setProcessEnvironment(env);
        psql.setStandardOutputFile(out.filePath(QStringLiteral("psql.csv")));
        QElapsedTimer clock;
        clock.start();
        psql.start(QStringLiteral("psql"),
                   {QStringLiteral("-h"), server->host, QStringLiteral("-p"), QString::number(server->port),
                    QStringLiteral("-U"), server->user, QStringLiteral("-d"), server->name, QStringLiteral("-c"),
                    QStringLiteral("\\copy (%1) to stdout csv").arg(select)});
        psql.waitForFinished(-1);
        if (psql.exitCode() != 0) {
            std::fprintf(stderr, "psql failed: %s\n", psql.readAllStandardError().constData());
            std::exit(2);
        }
        return clock.nsecsElapsed() / 1e6;
    };
    // Each run's clock, and the processor time of the server and of the client (this process for the
    // view, psql for its copies). The server's is taken apart from the clock: a connection's process
    // may still be ending when its client is done.
    struct Timings {
        std::vector<double> ms, server, client;
    };
    Timings ours, shell, shellWithCharges;
    const auto timed = [](Timings& into, int client, const auto& work) {
        const double serverBefore = serverSeconds(), clientBefore = processSeconds(client);
        into.ms.push_back(work());
        into.client.push_back(processSeconds(client) - clientBefore);
        QThread::msleep(300);
        into.server.push_back(serverSeconds() - serverBefore);
    };
    for (int i = 0; i < runs; ++i) {
        timed(ours, RUSAGE_SELF, [&] {
            t.start();
            lavena::test::selectPeriod(&c);
            return t.nsecsElapsed() / 1e6;
        });
        timed(shell, RUSAGE_CHILDREN, [&] { return psqlCopy(visitsSql); });
        timed(shellWithCharges, RUSAGE_CHILDREN, [&] { return psqlCopy(withChargesSql); });
    }
    std::printf("period selection, whole year on the server (%d rows, total %s)\n",
                child<TextGrid>(&c, "ncgrd1")->rows(), qPrintable(child<QLabel>(&c, "L_itogo2")->text()));
    std::printf("  ours : median %8.1f ms\n  psql : median %8.1f ms (the visits), %8.1f ms (with their charges)\n"
                "  ours/psql %.2f (the visits), %.2f (with their charges), peak memory %.0f MiB\n",
                median(ours.ms), median(shell.ms), median(shellWithCharges.ms), median(ours.ms) / median(shell.ms),
                median(ours.ms) / median(shellWithCharges.ms), peakMiB());
    std::printf("  the server's processor time: ours median %.2f s, psql %.2f s (the visits), %.2f s (with their "
                "charges)\n",
                median(ours.server), median(shell.server), median(shellWithCharges.server));
    std::printf("  the client's processor time: ours median %.2f s, psql %.2f s (the visits), %.2f s (with their "
                "charges)\n",
                median(ours.client), median(shell.client), median(shellWithCharges.client));
    std::fflush(stdout);
    program.reset();

    // Tickets while the period is read on another connection the whole time.
    std::atomic<bool> stop{false};
    std::atomic<int> views{0};
    std::unique_ptr<QThread> reader(QThread::create([&]() {
        Store s;
        s.open(*server);
        while (!stop) {
            s.visitRowsLeftBetween(kFirst, kLast, std::nullopt);
            ++views;
        }
    }));
    reader->start();
    QThread::msleep(500);
    // Tickets as the gate issues them (a transaction, the phone's hold, the charge at exit), printing
    // off: the entry and the exit of each car timed apart.
    inst.settings().write_setting(QStringLiteral("print"), QStringLiteral("onoff"), QStringLiteral("0"));
    auto gateProgram = inst.start({QStringLiteral("in")});
    Gate& gate = *gateProgram->gate();
    std::vector<double> entries, exits;
    int stored = 0;
    for (int i = 0; i < 300; ++i) {
        const QString phone = QStringLiteral("8%1").arg(7000000000LL + i);
        inst.clock.advance(30);
        t.start();
        stored += gate.enter(phone, SelfServicePost).stored ? 1 : 0;
        entries.push_back(t.nsecsElapsed() / 1e6);
        inst.clock.advance(30);
        t.start();
        stored += gate.leave(phone).outcome == Departure::Settled ? 1 : 0;
        exits.push_back(t.nsecsElapsed() / 1e6);
        QThread::msleep(10);
    }
    stop = true;
    reader->wait();
    std::printf("tickets through the gate while the year is read (%d year reads beside them), printing off, "
                "%d of %zu stored:\n",
                views.load(), stored, entries.size() + exits.size());
    std::printf("  entry: median %.2f ms, worst %.1f ms\n", median(entries),
                *std::max_element(entries.begin(), entries.end()));
    std::printf("  exit : median %.2f ms, worst %.1f ms\n", median(exits),
                *std::max_element(exits.begin(), exits.end()));
    return 0;
}
