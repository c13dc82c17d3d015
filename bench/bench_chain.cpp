// A chain of two washes and a head office, each site with a year of visits: how long the head
// office takes to copy a site's history, how long a ticket at a site takes to reach the head office
// (from the gate's return to the row readable there), and how long the head office's page takes for
// "Сеть" and for a year's "Период" of every site. Runs beside three servers of the tests' own:
//   p=tests/store/pg_server.sh; QT_QPA_PLATFORM=offscreen bash $p --logical --as NORTH bash $p --logical
//     --as SOUTH bash $p --as OFFICE build/bench/bench_chain [visits a site=1000000] [tickets=300]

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

#include "app/install.h"
#include "domain/clock.h"
#include "gate/gate.h"
#include "mock/gatedoubles.h"
#include "print/tickets.h"
#include "site/sitesettings.h"
#include "store/chain.h"
#include "store/store.h"
#include "support/chainservers.h"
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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const int visits = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int tickets = argc > 2 ? std::atoi(argv[2]) : 300;
    const std::optional<Server> north = Server::named("NORTH");
    const std::optional<Server> south = Server::named("SOUTH");
    const std::optional<Server> office = Server::named("OFFICE");
    if (!north || !south || !office) {
        std::fprintf(stderr, "run beside three servers: see the head of bench/bench_chain.cpp\n");
        return 2;
    }

    QElapsedTimer t;
    t.start();
    fillSite(*north, visits);
    fillSite(*south, visits);
    std::printf("filled %d visits at each of two sites in %.1f s\n", visits, t.elapsed() / 1000.0);
    const HeadOffice headOffice(office->database());
    for (const auto& [name, site] : {std::pair{"north", &*north}, std::pair{"south", &*south}}) {
        t.start();
        const QStringList done = headOffice.add(QString::fromLatin1(name), site->connection());
        std::printf("%s joined, its history copied, in %.1f s: %s\n", name, t.elapsed() / 1000.0,
                    qPrintable(done.last()));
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
    if (!copy.open()) {
        std::fprintf(stderr, "the head office's copy not open\n");
        return 1;
    }
    QSqlQuery arrived(copy);
    arrived.prepare(QStringLiteral("select 1 from tqueue where _id=?"));
    std::vector<double> lag;
    for (int i = 0; i < tickets; ++i) {
        const Entry entry =
            gate.enter(QStringLiteral("8917%1").arg(i, 7, 10, QLatin1Char('0')), SelfServicePost);
        if (!entry.stored) {
            std::fprintf(stderr, "ticket not stored: %s\n", qPrintable(entry.whyNotStored));
            return 1;
        }
        t.start();
        for (;;) {
            arrived.addBindValue(entry.visit.id);
            arrived.exec();
            if (arrived.next())
                break;
            if (t.elapsed() > 60000) {
                std::fprintf(stderr, "visit %lld did not arrive in a minute\n", entry.visit.id);
                return 1;
            }
            QThread::usleep(500);
        }
        lag.push_back(t.nsecsElapsed() / 1e6);
    }
    report("lag from a ticket at a site to its row at the head office", lag);

    // The head office's page, as `lavena --serve` serves it there.
    QTemporaryDir dir;
    const QString password = QStringLiteral("bench-password");
    if (!test::writeHeadOffice(dir.path(), office->database(), password)) {
        std::fprintf(stderr, "the head office's settings were not written\n");
        return 1;
    }
    StatusServer page(*webSettings(SiteSettings(dir.path()), dir.path()),
                      {dir.path(), dir.path(), &clock, {}});
    QString why;
    if (!page.start(&why)) {
        std::fprintf(stderr, "the page did not start: %s\n", qPrintable(why));
        return 1;
    }
    httplib::SSLClient client("127.0.0.1", page.port());
    client.set_ca_cert_path(defaultWebCertificatePath(dir.path()).toStdString().c_str());
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(120);
    client.set_tcp_nodelay(true);
    const httplib::Result login =
        client.Post("/login", httplib::Params{{"password", password.toStdString()}});
    if (!login || login->status != 303) {
        std::fprintf(stderr, "not logged in\n");
        return 1;
    }
    const std::string cookie = login->get_header_value("Set-Cookie");
    const httplib::Headers headers{{"Cookie", cookie.substr(0, cookie.find(';'))}};
    const std::string year = std::to_string(QDate::currentDate().year());
    for (const auto& [what, path] :
         {std::pair{"page \"Сеть\", two sites of a year each", std::string("/")},
          std::pair{"page \"Период\", a year of both sites",
                    "/period?from=" + year + "-01-01&to=" + year + "-12-31"},
          std::pair{"page \"Период\", a year of one site",
                    "/period?from=" + year + "-01-01&to=" + year + "-12-31&site=north"}}) {
        std::vector<double> ms;
        for (int run = 0; run < 3; ++run) {
            t.start();
            const httplib::Result r = client.Get(path, headers);
            ms.push_back(t.nsecsElapsed() / 1e6);
            if (!r || r->status != 200) {
                std::fprintf(stderr, "%s: no page\n", what);
                return 1;
            }
        }
        report(what, ms);
    }
    return 0;
}
