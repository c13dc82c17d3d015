// The period view and the gates' tickets on a database server. Run beside a server of its own:
//   bash tests/store/pg_server.sh build/bench/bench_pg [visits=1000000] [runs=5] [tickets=300]
//   (small, as a check of its answers: 3000 2 20)
// 1. The console's period selection of a whole year of visits, beside psql writing the same rows
//    as CSV (\copy (select ...) to stdout csv), about as fast as reading those rows can be, and
//    beside psql writing them with what each ticket charged, which the view sums too.
// 2. Tickets through the gate (an entry, then the same car's exit, printing off) while another
//    connection reads the year's period over and over: entry and exit timed apart.
// Every answer is checked against what the benchmark put in: the view's rows, total and paid total,
// psql's lines and the charges summed from them, every ticket stored and settled. A wrong answer
// exits 1 with "WRONG ANSWER: ..." on standard error. The server's processor time is its own
// cluster's alone.

#include <sys/resource.h>
#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "answers.h"
#include "cputime.h"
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
    const int tickets = argc > 3 ? std::atoi(argv[3]) : 300;
    if (visits < 1 || runs < 1 || tickets < 1) {
        std::fprintf(stderr, "usage: bench_pg [visits] [runs] [tickets], each at least 1\n");
        return 2;
    }
    const std::optional<DbServer> server = test::testServer();
    if (!server) {
        std::fprintf(stderr, "run through tests/store/pg_server.sh\n");
        return 2;
    }
    const QString cluster = bench::testClusterData();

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
    const YearExpected expected = expectedOfYear(visits, kFirst, kLast, kFirst);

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
        QStringLiteral(
            "select _id, fdate_in, ftime_in, fdate_out, ftime_out, fphonenumber, fposttype, "
            "ftarif, fcena from tqueue where fdate_out between '%1' and '%2' order by _id")
            .arg(kFirst.toString(Qt::ISODate), kLast.toString(Qt::ISODate));
    const QString withChargesSql =
        QStringLiteral(
            "select q._id, q.fdate_in, q.ftime_in, q.fdate_out, q.ftime_out, q.fphonenumber, "
            "q.fposttype, q.ftarif, q.fcena, c.amount, c.bonus_kind is not null from tqueue q "
            "left join tcharge c on c.visit_id = q._id where q.fdate_out between '%1' and '%2' "
            "order by q._id")
            .arg(kFirst.toString(Qt::ISODate), kLast.toString(Qt::ISODate));
    QTemporaryDir out;
    const QString psqlOut = out.filePath(QStringLiteral("psql.csv"));
    const auto psqlCopy = [&](const QString& select) {
        QProcess psql;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), server->password);
        psql.setProcessEnvironment(env);
        psql.setStandardOutputFile(psqlOut);
        QElapsedTimer clock;
        clock.start();
        psql.start(QStringLiteral("psql"),
                   {QStringLiteral("-h"), server->host, QStringLiteral("-p"), QString::number(server->port),
                    QStringLiteral("-U"), server->user, QStringLiteral("-d"), server->name,
                    QStringLiteral("-c"), QStringLiteral("\\copy (%1) to stdout csv").arg(select)});
        psql.waitForFinished(-1);
        if (psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0)
            bench::wrong(QStringLiteral("psql failed: ") +
                         QString::fromLocal8Bit(psql.readAllStandardError()));
        return clock.nsecsElapsed() / 1e6;
    };
    // Each run's clock, and the processor time of the server and of the client (this process for the
    // view, psql for its copies). The server's is taken apart from the clock: a connection's process
    // may still be ending when its client is done.
    struct Timings {
        std::vector<double> ms, server, client;
    };
    Timings ours, shell, shellWithCharges;
    const auto timed = [&cluster](Timings& into, int client, const auto& work) {
        const double serverBefore = bench::clusterSeconds(cluster),
                     clientBefore = bench::usageSeconds(client);
        into.ms.push_back(work());
        into.client.push_back(bench::usageSeconds(client) - clientBefore);
        QThread::msleep(300);
        into.server.push_back(bench::clusterSeconds(cluster) - serverBefore);
    };
    const QString paidLine = QStringLiteral("Оплачено по талонам: ") + expected.paid.toText();
    for (int i = 0; i < runs; ++i) {
        timed(ours, RUSAGE_SELF, [&] {
            t.start();
            lavena::test::selectPeriod(&c);
            return t.nsecsElapsed() / 1e6;
        });
        bench::expectCount(QStringLiteral("rows of the period view"), child<TextGrid>(&c, "ncgrd1")->rows(),
                           expected.rows);
        bench::expectMoney(QStringLiteral("the period view's total"),
                           Money::parse(child<QLabel>(&c, "L_itogo2")->text()).value_or(Money::whole(-1)),
                           expected.takings);
        bench::expectText(QStringLiteral("the period view's paid total"),
                          child<QLabel>(&c, "L_paid2")->text(), paidLine);
        timed(shell, RUSAGE_CHILDREN, [&] { return psqlCopy(visitsSql); });
        bench::expectCount(QStringLiteral("psql's lines of the visits"), bench::csvFigures(psqlOut).lines,
                           expected.rows);
        timed(shellWithCharges, RUSAGE_CHILDREN, [&] { return psqlCopy(withChargesSql); });
        const bench::CsvFigures withCharges = bench::csvFigures(psqlOut, 9, 10);
        bench::expectCount(QStringLiteral("psql's lines of the visits with their charges"), withCharges.lines,
                           expected.rows);
        bench::expectMoney(QStringLiteral("psql's charges summed"), withCharges.sum, expected.paid);
        bench::expectCount(QStringLiteral("psql's lines without a charge"), withCharges.notAmounts, 0);
        bench::expectCount(QStringLiteral("psql's visits with a bonus"), withCharges.marked,
                           expected.bonuses);
    }
    std::printf("period selection, whole year on the server (%d rows, total %s, %s)\n",
                child<TextGrid>(&c, "ncgrd1")->rows(), qPrintable(child<QLabel>(&c, "L_itogo2")->text()),
                qPrintable(child<QLabel>(&c, "L_paid2")->text()));
    std::printf(
        "  ours : median %8.1f ms\n  psql : median %8.1f ms (the visits), %8.1f ms (with their charges)\n"
        "  ours/psql %.2f (the visits), %.2f (with their charges), peak memory %.0f MiB\n",
        median(ours.ms), median(shell.ms), median(shellWithCharges.ms), median(ours.ms) / median(shell.ms),
        median(ours.ms) / median(shellWithCharges.ms), peakMiB());
    std::printf(
        "  the server's processor time (its own cluster): ours median %.2f s, psql %.2f s (the visits), "
        "%.2f s (with their charges)\n",
        median(ours.server), median(shell.server), median(shellWithCharges.server));
    std::printf(
        "  the client's processor time: ours median %.2f s, psql %.2f s (the visits), %.2f s (with their "
        "charges)\n",
        median(ours.client), median(shell.client), median(shellWithCharges.client));
    std::fflush(stdout);
    program.reset();

    // Tickets while the period is read on another connection the whole time.
    std::atomic<bool> stop{false};
    std::atomic<int> views{0};
    std::atomic<qint64> wrongViews{0};
    const qint64 fewest = expected.rows, most = expected.rows + tickets;
    std::unique_ptr<QThread> reader(QThread::create([&]() {
        Store s;
        s.open(*server);
        while (!stop) {
            // The year's visits, and of the tickets' visits those settled by then.
            const qint64 rows = s.visitRowsLeftBetween(kFirst, kLast, std::nullopt).size();
            if (rows < fewest || rows > most)
                ++wrongViews;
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
    int entered = 0, settled = 0;
    const double gateCpuBefore = bench::usageSeconds(RUSAGE_SELF),
                 serverBefore = bench::clusterSeconds(cluster);
    for (int i = 0; i < tickets; ++i) {
        const QString phone = QStringLiteral("8%1").arg(7000000000LL + i);
        inst.clock.advance(30);
        t.start();
        entered += gate.enter(phone, SelfServicePost).stored ? 1 : 0;
        entries.push_back(t.nsecsElapsed() / 1e6);
        inst.clock.advance(30);
        t.start();
        settled += gate.leave(phone).outcome == Departure::Settled ? 1 : 0;
        exits.push_back(t.nsecsElapsed() / 1e6);
        QThread::msleep(10);
    }
    const double gateCpu = bench::usageSeconds(RUSAGE_SELF) - gateCpuBefore;
    stop = true;
    reader->wait();
    const double serverCpu = bench::clusterSeconds(cluster) - serverBefore;
    bench::expectCount(QStringLiteral("entries stored"), entered, tickets);
    bench::expectCount(QStringLiteral("exits settled"), settled, tickets);
    bench::expectCount(QStringLiteral("year reads beside the tickets that missed visits"), wrongViews, 0);
    // What the tickets left in the tables, read by SQL of the benchmark's own.
    const QString day = inst.clock.today().toString(Qt::ISODate);
    bench::expectCount(
        QStringLiteral("the tickets' visits settled in the table"),
        test::rawServerConnection(*server)
            ->value(QStringLiteral("select count(*) from tqueue where fdate_in='%1' and fdate_out='%1' and "
                                   "fphonenumber like '87%'")
                        .arg(day))
            .toLongLong(),
        tickets);
    bench::expectCount(
        QStringLiteral("the tickets' charges in the table"),
        test::rawServerConnection(*server)
            ->value(QStringLiteral("select count(*) from tcharge c join tqueue q on q._id=c.visit_id where "
                                   "q.fdate_in='%1' and q.fphonenumber like '87%'")
                        .arg(day))
            .toLongLong(),
        tickets);
    std::printf(
        "tickets through the gate while the year is read (%d year reads beside them), printing off, "
        "%d of %zu stored:\n",
        views.load(), entered + settled, entries.size() + exits.size());
    std::printf("  entry: median %.2f ms, worst %.1f ms\n", median(entries),
                *std::max_element(entries.begin(), entries.end()));
    std::printf("  exit : median %.2f ms, worst %.1f ms\n", median(exits),
                *std::max_element(exits.begin(), exits.end()));
    std::printf(
        "  processor: this process %.2f s (the gate and the reader), the server %.2f s (its own cluster)\n",
        gateCpu, serverCpu);
    std::printf(
        "answers checked: the view's rows and totals, psql's lines and charges, every ticket stored\n");
    return 0;
}
