// The owner's page in its own process (`lavena --serve`) on 127.0.0.1 under the attacks that once took
// the gate's memory or kept the page from everyone: header floods, slow clients, parallel logins,
// bad cookies, old TLS versions. Meanwhile a logged-in owner asks for "Сейчас" and the gate issues
// tickets in this process; what each attack cost is reported (its figures: bench_pageattacks).

#include <openssl/ssl.h>

#include <QLabel>
#include <QTest>
#include <functional>

#include "app/program.h"
#include "support/fixture.h"
#include "support/pageattacks.h"
#include "support/pageload.h"
#include "web/certificate.h"
#include "web/pagestate.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;

namespace {

const std::string kPassword = "владелец-мойки-7";

// TCP sockets of this process that listen: its socket descriptors' inodes among the system's
// sockets in state LISTEN.
int listeningSocketsOfThisProcess() {
    QSet<QByteArray> mine;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files | QDir::AllEntries)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.contains(QLatin1String("socket:[")))
            mine.insert(target.section(QLatin1Char('['), 1).chopped(1).toLatin1());
    }
    int listening = 0;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[3] == "0A" && mine.contains(fields[9]))
                ++listening;
        }
    }
    return listening;
}

}  // namespace

class PageAttacksTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void attacksLeaveTheOwnerAndTheGateServed();
    void badCookiesAndRequests();
    void oldTlsIsRefused_data();
    void oldTlsIsRefused();
    void theConsoleShowsThePageProcess();
};

void PageAttacksTest::attacksLeaveTheOwnerAndTheGateServed() {
    Installation inst;
    test::ServeProcess page(QStringLiteral(LAVENA_EXE), inst.dir(), QDir::currentPath(),
                            QString::fromStdString(kPassword));
    QVERIFY2(page.port() > 0, "the page did not start");
    auto program = inst.start();
    const std::string cookie = test::logIn(page.port(), kPassword);
    QVERIFY(!cookie.empty());
    const qint64 startKb = page.statusKb("VmRSS");

    // Each attack is repeated until the gate has issued this many tickets beside it (an entry and
    // an exit in turn) and the owner has been answered while it went on.
    constexpr int kTickets = 10;
    struct Attack {
        const char* name;
        std::function<bool()> round;    // one round; false when what the attacker saw is wrong
        std::function<QString()> seen;  // what all its rounds saw; empty when that is wrong
    };
    const int port = page.port();
    test::FloodResult flood;
    test::SlowResult slow;
    test::LoginResult many;
    test::LoginResult one;
    const std::vector<Attack> attacks{
        {"header flood",
         [&] {
             // Three connections of two million header lines each, as once grew the gate to 970 MB.
             const test::FloodResult r = test::headerFlood(port, 3, 2000000);
             flood += r;
             return r.connected == 3 && r.refused == 3;
         },
         [&] {
             return QStringLiteral("%1 connections, each refused; %2 lines written")
                 .arg(flood.connected)
                 .arg(flood.linesSent);
         }},
        {"slow clients",
         [&] {
             // A byte every second, from ten addresses, three each: every one closed by the deadline.
             const test::SlowResult r = test::slowClients(port, 30, 10, 1000, 20);
             slow.connections += r.connections;
             slow.connected += r.connected;
             slow.closed += r.closed;
             slow.longestHeldS = std::max(slow.longestHeldS, r.longestHeldS);
             return r.connected == 30 && r.closed == 30 && r.longestHeldS < 15;
         },
         [&] {
             return QStringLiteral("%1 connections, %2 closed by the page, the last after %3 s")
                 .arg(slow.connected)
                 .arg(slow.closed)
                 .arg(slow.longestHeldS, 0, 'f', 1);
         }},
        {"parallel logins",
         [&] {
    // Under the sanitizers every TLS handshake and every password's hash costs several
    // times as much, and a serving thread that hashes keeps its other connections waiting
    // the while: fewer at once, so that what is checked there is memory safety, not this
    // machine's speed (20 at once left a connection past its 8 s for headers there once).
#if defined(__SANITIZE_ADDRESS__)
             const int atOnce = 8;
             const int total = 300;
#else
             const int atOnce = 60;
             const int total = 600;
#endif
             const test::LoginResult r = test::parallelLogins(port, total, atOnce, 200, "127.0.2.");
             many += r;
             return r.failed == 0;
         },
         [&] {
             // An address here holds a connection or two at a time, and all of them together stay far
             // below the page's limit of all: nothing the page limits can refuse one at its accept.
             return many.checked >= 1 && many.retried == 0
                        ? QStringLiteral("%1 checked, %2 busy, %3 told to wait, none tried again")
                              .arg(many.checked)
                              .arg(many.busy)
                              .arg(many.limited)
                        : QString();
         }},
        {"logins from one address",
         [&] {
             // However many at once (as many as one address may hold connections): no more
             // passwords checked than the limit allows.
             const test::LoginResult r = test::parallelLogins(port, 40, 12, 1, "127.0.3.");
             one += r;
             return r.failed == 0;
         },
         [&] {
             // Twelve at once stay below the address's limit of connections, but the page counts
             // a connection until its event loop has cleaned it up, a moment after the close, while
             // this client connects again at once: a new one may find the place still taken and be
             // closed at its accept, and is tried again. Never more than one a login.
             const int logins = one.checked + one.limited + one.busy + one.failed;
             return one.checked >= 1 && one.checked <= WebSessions::kWrongGuesses && one.retried <= logins
                        ? QStringLiteral("%1 checked of %2, %3 busy, %4 told to wait, %5 tried again")
                              .arg(one.checked)
                              .arg(logins)
                              .arg(one.busy)
                              .arg(one.limited)
                              .arg(one.retried)
                        : QString();
         }},
    };
    for (const Attack& attack : attacks) {
        test::OwnerWatch owner(port, cookie);
        const test::Meanwhile m =
            test::whileAttacked(*program->gate(), inst.clock, owner, kTickets, attack.round);
        owner.stop();
        const QString seen = attack.seen();
        qInfo(
            "%s: %s (%d rounds); page's peak memory %lld kB (at start %lld kB); owner served %d (%d during "
            "the attack), failed %d, longest answer %.0f ms; gate %d tickets (%d during the attack), median "
            "%.1f ms, worst %.1f ms",
            attack.name, qPrintable(seen), m.rounds, page.statusKb("VmHWM"), startKb, owner.served(),
            m.ownerDuring, owner.failed(), owner.longestMs(), m.gate.tickets, m.ticketsDuring,
            m.gate.ticketMs[m.gate.ticketMs.size() / 2], m.gate.ticketMs.back());
        QVERIFY2(!m.roundFailed, attack.name);
        QVERIFY2(!seen.isEmpty(), attack.name);
        QVERIFY2(page.running(), attack.name);
        QCOMPARE(owner.failed(), 0);
        QVERIFY2(m.ownerDuring >= 1, attack.name);
#if defined(__SANITIZE_ADDRESS__)
        const double longestMs = 8000;  // a password's hash alone takes seconds there
#else
        const double longestMs = 3000;
#endif
        QVERIFY2(owner.longestMs() < longestMs, attack.name);
        QVERIFY2(m.ticketsDuring >= kTickets, attack.name);
        QCOMPARE(m.gate.stored, m.gate.tickets);
        QCOMPARE(m.gate.printed, m.gate.tickets);
    }
    // Bounded by what a connection may hold, not by what was sent (the unit allows 256 MB; a
    // sanitizer's own bookkeeping takes more).
#if defined(__SANITIZE_ADDRESS__)
    const qint64 mostKb = 2 * 1024 * 1024;
#else
    const qint64 mostKb = 200 * 1024;
#endif
    QVERIFY2(page.statusKb("VmHWM") < mostKb, qPrintable(QString::number(page.statusKb("VmHWM"))));
    QCOMPARE(page.stop(), 0);
}

void PageAttacksTest::badCookiesAndRequests() {
    Installation inst;
    test::ServeProcess page(QStringLiteral(LAVENA_EXE), inst.dir(), QDir::currentPath(),
                            QString::fromStdString(kPassword));
    QVERIFY(page.port() > 0);
    const std::string cookie = test::logIn(page.port(), kPassword);
    QVERIFY(!cookie.empty());
    const std::string name = cookie.substr(0, cookie.find('='));
    QCOMPARE(QString::fromStdString(name), QStringLiteral("__Host-lavena_session"));
    const auto get = [&page](const std::string& path, const std::string& cookies) {
        return test::request(page.port(), test::pageRequest(path, cookies));
    };
    enum Outcome { In = 1, Out = 2, Refused = 4 };  // "Сейчас"; the login page; a 4xx for the whole request
    struct Case {
        const char* name;
        std::string cookies;
        int allowed;
    };
    const std::vector<Case> cases{
        {"the owner's", cookie, In},
        {"a stray one placed first", name + "=forged; " + cookie, In},
        {"a forged one", name + "=AAAAAAAAAAAAAAAAAAAAAAAAAAAA", Out},
        {"one that ended", name + "=", Out},
        {"a forged one alone, twice", name + "=a; " + name + "=b", Out},
        {"a thousand others first",
         [&] {
             std::string many;
             for (int i = 0; i < 1000; ++i)
                 many += "c" + std::to_string(i) + "=x; ";
             return many + cookie;
         }(),
         In | Refused},
        {"one far too long", name + "=" + std::string(40000, 'a'), Refused},
        {"bytes that are no text", name + "=\x01\xff\xfe\x80; " + cookie, In | Refused},
    };
    for (const Case& c : cases) {
        const auto [status, body] = get("/", c.cookies);
        const Outcome outcome = status == 200 && body.find("<h1>Сейчас</h1>") != std::string::npos ? In
                                : status == 200 && body.find("password") != std::string::npos      ? Out
                                : status >= 400 && status < 500                                    ? Refused
                                                                : Outcome(0);
        QVERIFY2(outcome & c.allowed,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name)).arg(status)));
    }

    // Honest answers to what is not a page or not a request.
    struct Bad {
        std::string text;
        int status;
    };
    const std::vector<Bad> bad{
        {"GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404},
        {"DELETE / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405},
        {"GET /login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405},
        {"GET /period?from=yesterday HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
             "\r\nConnection: close\r\n\r\n",
         400},
        // A date with more after it is no date either.
        {"GET /period?from=2026-01-01T00:00 HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
             "\r\nConnection: close\r\n\r\n",
         400},
        {"GET /period.csv?to=2026-01-01%27%20OR%201=1 HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
             "\r\nConnection: close\r\n\r\n",
         400},
        {"GET /payments.csv?from=2026-01-01%27%20OR%201=1 HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
             "\r\nConnection: close\r\n\r\n",
         400},
        {"POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n", 413},
        // A request of HTTP/1.1 without its host, or whose length reads two ways, is not read at all.
        {"GET / HTTP/1.1\r\nCookie: " + cookie + "\r\nConnection: close\r\n\r\n", 400},
        {"POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 9\r\nConnection: "
         "close\r\n\r\nabc",
         400},
        {"POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\nConnection: "
         "close\r\n\r\n0\r\n\r\n",
         400},
        // Another site's page cannot log the owner out.
        {"POST /logout HTTP/1.1\r\nHost: x\r\nOrigin: https://elsewhere.example\r\nCookie: " + cookie +
             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         403},
        {"NONSENSE\r\n\r\n", 400},
    };
    for (const Bad& b : bad) {
        const auto [status, body] = test::request(page.port(), b.text);
        // What is no HTTP at all may also be closed without a word.
        QVERIFY2(status == b.status || (b.status == 400 && status == 0),
                 qPrintable(
                     QStringLiteral("%1: %2").arg(QString::fromStdString(b.text.substr(0, 30))).arg(status)));
        QVERIFY2(body.find("такой страницы нет") == std::string::npos || status == 404, b.text.c_str());
    }
    // ... and the owner is still logged in.
    {
        const auto [status, body] = test::request(
            page.port(), "GET / HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\nConnection: close\r\n\r\n");
        QCOMPARE(status, 200);
        QVERIFY(body.find("<h1>Сейчас</h1>") != std::string::npos);
    }
    // The password from the address is no password.
    QCOMPARE(test::request(page.port(),
                           "POST /login?password=" + test::percentEncoded(kPassword) +
                               " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                 .first,
             401);
    QVERIFY(page.running());
}

void PageAttacksTest::oldTlsIsRefused_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("ciphers");  // TLS 1.2's suites offered; empty: the library's own
    QTest::addColumn<int>("aead");            // the suites offered: 1 AEAD only, 0 none AEAD, -1 either
    QTest::addColumn<bool>("served");
    QTest::addColumn<int>("alert");  // what the page may say when it refuses, if anything
    QTest::newRow("TLS 1.0") << TLS1_VERSION << QByteArray() << -1 << false << int(SSL_AD_PROTOCOL_VERSION);
    QTest::newRow("TLS 1.1") << TLS1_1_VERSION << QByteArray() << -1 << false << int(SSL_AD_PROTOCOL_VERSION);
    QTest::newRow("TLS 1.2") << TLS1_2_VERSION << QByteArray() << -1 << true << -1;
    QTest::newRow("TLS 1.3") << TLS1_3_VERSION << QByteArray() << -1 << true << -1;
    QTest::newRow("TLS 1.2, CBC with SHA-1 only")
        << TLS1_2_VERSION << QByteArray("ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:AES128-SHA:AES256-SHA")
        << 0 << false << int(SSL_AD_HANDSHAKE_FAILURE);
    QTest::newRow("TLS 1.2, AES-GCM only")
        << TLS1_2_VERSION << QByteArray("ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256") << 1
        << true << -1;
}

void PageAttacksTest::oldTlsIsRefused() {
    QFETCH(int, version);
    QFETCH(QByteArray, ciphers);
    QFETCH(int, aead);
    QFETCH(bool, served);
    QFETCH(int, alert);
    Installation inst;
    test::ServeProcess page(QStringLiteral(LAVENA_EXE), inst.dir(), QDir::currentPath(),
                            QString::fromStdString(kPassword));
    QVERIFY(page.port() > 0);
    // The system's own TLS configuration may allow more; the program sets its minimum itself.
    test::TlsClient client(page.port(), "127.0.0.1", version, 20,
                           ciphers.isEmpty() ? nullptr : ciphers.constData());
    QVERIFY(client.tcpConnected());
    // What went out is what the row offers: a hello of that version (TLS 1.3's says 1.2 and lists
    // the versions), with its suites. Had this library declined to offer an old version or suite,
    // no hello would have gone out, or another one.
    QCOMPARE(client.helloVersion(), version == TLS1_3_VERSION ? TLS1_2_VERSION : version);
    QCOMPARE(client.helloListsVersions(), version == TLS1_3_VERSION);
    QVERIFY(client.namedSuites() > 0);
    if (aead >= 0)
        QCOMPARE(client.aeadSuites(), aead ? client.namedSuites() : 0);
    QCOMPARE(client.connected(), served);
    if (served) {
        QVERIFY(client.send("GET /style.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        QCOMPARE(test::TlsClient::status(client.answer()), 200);
        return;
    }
    // Refused by the page, before it chose anything: no hello of its own, and no alert but the one
    // that names why. libmicrohttpd closes a connection whose handshake failed without an alert.
    QCOMPARE(client.serverHandshakeMessages(), 0);
    if (client.serverAlert() >= 0)
        QCOMPARE(client.serverAlert(), alert);
    // ... for what it was offered: the same page serves a client that offers what it takes.
    test::TlsClient current(page.port());
    QVERIFY(current.connected());
    QVERIFY(current.send("GET /style.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    QCOMPARE(test::TlsClient::status(current.answer()), 200);
}

void PageAttacksTest::theConsoleShowsThePageProcess() {
    Installation inst;
    {
        test::ServeProcess page(QStringLiteral(LAVENA_EXE), inst.dir(), QDir::currentPath(),
                                QString::fromStdString(kPassword));
        QVERIFY(page.port() > 0);
        // The gate's own process listens nowhere; its settings tab names the page's address.
        auto program = inst.start();
        const QString line = child<QLabel>(program->console(), "Label_web")->text();
        QVERIFY2(line.contains(QStringLiteral(":%1/").arg(page.port())), qPrintable(line));
        QVERIFY2(line.contains(certificateFingerprint(defaultWebCertificatePath(inst.dir()))),
                 qPrintable(line));
        QCOMPARE(listeningSocketsOfThisProcess(), 0);
        QCOMPARE(page.stop(), 0);
    }
    QVERIFY(!readPageState(QDir::currentPath()));
    auto program = inst.start();
    const QString line = child<QLabel>(program->console(), "Label_web")->text();
    QVERIFY2(line.contains(QStringLiteral("процесс не запущен")), qPrintable(line));
}

QTEST_MAIN(PageAttacksTest)
#include "test_pageattacks.moc"
