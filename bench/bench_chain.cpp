// A chain of two washes and a head office, each site with a year of visits: how long the head
// office takes to copy a site's history, how long a ticket at a site takes to reach the head office
// (from the gate's return to the row readable there), and how long the head office's page takes for
// "Сеть" and for a year's "Период" of every site. Runs beside three servers of the tests' own:
//   p=tests/store/pg_server.sh; QT_QPA_PLATFORM=offscreen bash $p --logical --as NORTH bash $p --logical
//     --as SOUTH bash $p --as OFFICE build/bench/bench_chain [visits a site=1000000] [tickets=300]
//   (small, as a check of its answers: 3000 20)
// Every answer is checked against what the benchmark put in: each copy's visits, charges and their
// sum at the head office, every ticket arrived, and the pages' figures (the cars of a year, its
// total, today's cars of the chain); a wrong one exits 1 with "WRONG ANSWER: ..." on standard
// error. Beside the clock, the processor time of each server concerned (its own cluster's processes
// alone) and of this process.

#include <httplib.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "answers.h"
#include "app/install.h"
#include "cputime.h"
#include "domain/clock.h"
#include "gate/gate.h"
#include "mock/gatedoubles.h"
#include "print/tickets.h"
#include "site/sitesettings.h"
#include "store/chain.h"
#include "store/store.h"
#include "support/chainservers.h"
#include "support/rawsql.h"
#include "support/testdb.h"
#include "timings.h"
#include "web/certificate.h"
#include "web/statusserver.h"
#include "yearofvisits.h"

using namespace lavena;
using lavena::test::Server;

namespace {

// A year of settled visits at a site, made by its server itself, ids growing with the date; today's
// share of them is what "Сеть" counts.
void fillSite(const Server& site, int visits) {
    {
        Store s;
        s.open(site.database());
        fillNewDatabase(s, QString(), QString());
    }
    fillYearOfVisitsOnServer(site.database(), visits, QDate::currentDate().year());
    publishSiteTables(site.database());
}

// Processor time of one of the tests' servers, its own cluster alone: the data folder sits in the
// folder its control command names last.
double serverSeconds(const Server& server) {
    return bench::clusterSeconds(server.ctl.section(QLatin1Char(' '), -1) + QStringLiteral("/data"));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int tickets = argc > 2 ? std::atoi(argv[2]) : 300;
    if (visits < 1 || tickets < 1) {
        std::fprintf(stderr, "usage: bench_chain [visits a site] [tickets], each at least 1\n");
        return 2;
    }
    const std::optional<Server> north = Server::named("NORTH");
    const std::optional<Server> south = Server::named("SOUTH");
    const std::optional<Server> office = Server::named("OFFICE");
    if (!north || !south || !office) {
        std::fprintf(stderr, "run beside three servers: see the head of bench/bench_chain.cpp\n");
        return 2;
    }
    const QDate today = QDate::currentDate();
    const QDate yearStart(today.year(), 1, 1), yearEnd(today.year(), 12, 31);
    const YearExpected year = expectedOfYear(visits, yearStart, yearEnd, yearStart);
    const YearExpected ofToday = expectedOfYear(visits, today, today, yearStart);

    QElapsedTimer t;
    t.start();
    fillSite(*north, visits);
    fillSite(*south, visits);
    std::printf("filled %d visits at each of two sites in %.1f s\n", visits, t.elapsed() / 1000.0);
    const HeadOffice headOffice(office->database());
    for (const auto& [name, site] : {std::pair{"north", &*north}, std::pair{"south", &*south}}) {
        const double siteBefore = serverSeconds(*site), officeBefore = serverSeconds(*office);
        t.start();
        const QStringList done = headOffice.add(QString::fromLatin1(name), site->connection());
        const double ms = t.elapsed();
        std::printf(
            "%s joined, its history copied, in %.1f s: %s\n  processor: the site's server %.2f s, the "
            "head office's %.2f s\n",
            name, ms / 1000.0, qPrintable(done.last()), serverSeconds(*site) - siteBefore,
            serverSeconds(*office) - officeBefore);
        // The copy holds what the site was given, by SQL of the benchmark's own.
        const std::unique_ptr<test::RawConnection> copy =
            test::rawServerConnection(headOffice.siteDatabase(QString::fromLatin1(name)));
        const QString what = QStringLiteral("the head office's copy of ") + QLatin1String(name);
        bench::expectCount(what + QStringLiteral(": visits"),
                           copy->value(QStringLiteral("select count(*) from tqueue")).toLongLong(), visits);
        bench::expectCount(what + QStringLiteral(": charges"),
                           copy->value(QStringLiteral("select count(*) from tcharge")).toLongLong(), visits);
        bench::expectMoney(
            what + QStringLiteral(": charges summed"),
            Money::parse(copy->value(QStringLiteral("select sum(cast(amount as numeric)) from tcharge")),
                         QLocale::c())
                .value_or(Money::whole(-1)),
            year.paid);
    }

    // The lag: a ticket at the north site, through the gate's own use case, until its row can be
    // read at the head office.
    Store siteStore;
    siteStore.open(north->database());
    AppState state;
    RecordingDesk desk(state);
    desk.tariffs.selfService = int(siteStore.tariffs().at(0).id);
    MemoryPrinter printer;
    EntryTicket entryTicket(printer);
    ExitTicket exitTicket(printer);
    SystemClock clock;
    Gate gate(siteStore, clock, state, desk, entryTicket, exitTicket);
    QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("copy"));
    const DbServer copyAt = headOffice.siteDatabase(QStringLiteral("north"));
    copy.setHostName(copyAt.host);
    copy.setPort(copyAt.port);
    copy.setDatabaseName(copyAt.name);
    copy.setUserName(copyAt.user);
    copy.setPassword(copyAt.password);
    if (!copy.open())
        bench::wrong(QStringLiteral("the head office's copy not open"));
    QSqlQuery arrived(copy);
    arrived.prepare(QStringLiteral("select fphonenumber from tqueue where _id=?"));
    std::vector<double> lag;
    const double lagCpu = bench::usageSeconds(RUSAGE_SELF), northBefore = serverSeconds(*north),
                 officeBefore = serverSeconds(*office);
    for (int i = 0; i < tickets; ++i) {
        const QString phone = QStringLiteral("8917%1").arg(i, 7, 10, QLatin1Char('0'));
        const Entry entry = gate.enter(phone, SelfServicePost);
        if (!entry.stored)
            bench::wrong(QStringLiteral("ticket not stored: ") + entry.whyNotStored);
        t.start();
        for (;;) {
            arrived.addBindValue(entry.visit.id);
            arrived.exec();
            if (arrived.next())
                break;
            if (t.elapsed() > 60000)
                bench::wrong(QStringLiteral("visit %1 did not arrive in a minute").arg(entry.visit.id));
            QThread::usleep(500);
        }
        lag.push_back(t.nsecsElapsed() / 1e6);
        bench::expectText(QStringLiteral("the phone of visit %1 at the head office").arg(entry.visit.id),
                          arrived.value(0).toString(), phone);
    }
    report("lag from a ticket at a site to its row at the head office", lag);
    std::printf("  processor: the site's server %.2f s, the head office's %.2f s, this process %.2f s\n",
                serverSeconds(*north) - northBefore, serverSeconds(*office) - officeBefore,
                bench::usageSeconds(RUSAGE_SELF) - lagCpu);

    // The head office's page, as `lavena --serve` serves it there.
    QTemporaryDir dir;
    const QString password = QStringLiteral("bench-password");
    if (!test::writeHeadOffice(dir.path(), office->database(), password))
        bench::wrong(QStringLiteral("the head office's settings were not written"));
    StatusServer page(*webSettings(SiteSettings(dir.path()), dir.path()),
                      {dir.path(), dir.path(), &clock, {}});
    QString why;
    if (!page.start(&why))
        bench::wrong(QStringLiteral("the page did not start: ") + why);
    httplib::SSLClient client("127.0.0.1", page.port());
    client.set_ca_cert_path(defaultWebCertificatePath(dir.path()).toStdString().c_str());
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(120);
    client.set_tcp_nodelay(true);
    const httplib::Result login =
        client.Post("/login", httplib::Params{{"password", password.toStdString()}});
    if (!login || login->status != 303)
        bench::wrong(QStringLiteral("not logged in to the head office's page"));
    const std::string cookie = login->get_header_value("Set-Cookie");
    const httplib::Headers headers{{"Cookie", cookie.substr(0, cookie.find(';'))}};
    const std::string from = yearStart.toString(Qt::ISODate).toStdString(),
                      to = yearEnd.toString(Qt::ISODate).toStdString();
    // A figure as the pages' tables show it.
    const auto row = [](const QString& name, const QString& value) {
        return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>").arg(name, value).toStdString();
    };
    struct Page {
        const char* what;
        std::string path;
        std::vector<std::string> figures;  // each must stand in the page
    };
    const std::vector<Page> pages{
        {"page \"Сеть\", two sites of a year each",
         "/",
         {"north", "south",
          row(QStringLiteral("Машин сегодня"), QString::number(2 * ofToday.rows + tickets))}},
        {"page \"Период\", a year of both sites",
         "/period?from=" + from + "&to=" + to,
         {"<h2>north</h2><table>" + row(QStringLiteral("Машин"), QString::number(year.rows)),
          "<h2>south</h2><table>" + row(QStringLiteral("Машин"), QString::number(year.rows))}},
        {"page \"Период\", a year of one site",
         "/period?from=" + from + "&to=" + to + "&site=north",
         {row(QStringLiteral("Машин"), QString::number(year.rows)),
          row(QStringLiteral("Итого"), year.takings.toText())}}};
    for (const Page& p : pages) {
        std::vector<double> ms;
        const double processBefore = bench::usageSeconds(RUSAGE_SELF), officeBefore = serverSeconds(*office);
        for (int run = 0; run < 3; ++run) {
            t.start();
            const httplib::Result r = client.Get(p.path, headers);
            ms.push_back(t.nsecsElapsed() / 1e6);
            if (!r || r->status != 200)
                bench::wrong(QStringLiteral("%1: no page").arg(QString::fromUtf8(p.what)));
            for (const std::string& figure : p.figures) {
                if (r->body.find(figure) == std::string::npos)
                    bench::wrong(QStringLiteral("%1 lacks %2")
                                     .arg(QString::fromUtf8(p.what), QString::fromStdString(figure)));
            }
        }
        report(p.what, ms);
        std::printf("  processor: the head office's server %.2f s, this process (the page) %.2f s\n",
                    serverSeconds(*office) - officeBefore, bench::usageSeconds(RUSAGE_SELF) - processBefore);
    }
    std::printf("answers checked: both copies whole, every ticket arrived, the pages' figures\n");
    return 0;
}
