// The owner's status page on 127.0.0.1 over HTTPS, served here beside the whole program with the
// installation's clock: what curl and a real browser (chromium, headless) see of it after a few
// tickets, its login and its limits, and requests that try to break it. The page's own process and
// attacks on it: test_pageattacks.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/program.h"
#include "domain/texts.h"
#include "site/sitesettings.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/pageload.h"
#include "support/rawsql.h"
#include "web/certificate.h"
#include "web/statuspages.h"
#include "web/statusserver.h"
#include "web/webaccess.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;

namespace {

const QString kPassword = QStringLiteral("мойка-2026!");
const QDate kToday(2026, 12, 12);  // the fixture's clock

struct Reply {
    int status = 0;  // 0: no HTTP answer at all
    QByteArray headers;
    QByteArray body;
    int curlExit = -1;
};

// A whole program, and its page on a free port of 127.0.0.1 as `lavena --serve` runs it.
struct ServedSite {
    explicit ServedSite(Installation& inst) : inst(inst) {
        SettingsFile s = inst.settings();
        s.write_setting(QStringLiteral("web"), QStringLiteral("password"), hashWebPassword(kPassword));
        s.write_setting(QStringLiteral("web"), QStringLiteral("port"), QStringLiteral("0"));
        s.write_setting(QStringLiteral("web"), QStringLiteral("listen"), QStringLiteral("127.0.0.1"));
        store.open(inst.dbPath());
        program = inst.start();
        server = std::make_unique<StatusServer>(
            *webSettings(SiteSettings(inst.dir()), inst.dir()),
            StatusServer::Sources{inst.dir(), QDir::currentPath(), &inst.clock, {}});
        QString why;
        if (!server->start(&why))
            qFatal("the page did not start: %s", qPrintable(why));
        base = QStringLiteral("https://127.0.0.1:%1").arg(server->port());
    }
    int port() const { return server->port(); }
    // curl against the page, trusting only the installation's own certificate.
    Reply curl(const QString& path, const QStringList& more = {}) {
        QTemporaryDir dir;
        QProcess p;
        p.start(QStringLiteral("curl"),
                QStringList{QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("20"),
                            QStringLiteral("--cacert"), defaultWebCertificatePath(inst.dir()),
                            QStringLiteral("-D"), dir.filePath(QStringLiteral("h")), QStringLiteral("-o"),
                            dir.filePath(QStringLiteral("b")), QStringLiteral("-b"), jar(),
                            QStringLiteral("-c"), jar()} +
                    more + QStringList{base + path});
        p.waitForFinished(30000);
        Reply r;
        r.curlExit = p.exitCode();
        QFile h(dir.filePath(QStringLiteral("h"))), b(dir.filePath(QStringLiteral("b")));
        if (h.open(QIODevice::ReadOnly))
            r.headers = h.readAll();
        if (b.open(QIODevice::ReadOnly))
            r.body = b.readAll();
        r.status = r.headers.mid(9, 3).toInt();
        return r;
    }
    Reply logIn(const QString& password = kPassword) {
        return curl(QStringLiteral("/login"),
                    {QStringLiteral("--data-urlencode"), QStringLiteral("password=") + password});
    }
    QString jar() const { return jarDir.filePath(QStringLiteral("cookies")); }
    void visit(const QTime& in, const QTime& out, const QString& price, const QString& phone,
               PostType post = SelfServicePost) {
        const qint64 id = store.enterVisit(kToday, in, phone, post, post == OperatorPost ? 2 : 1);
        if (out.isValid())
            store.settleVisit(id, kToday, out, price);
    }
    // Two cars served today: 25 minutes at 10 and 13 minutes at 12,5 at the operator post.
    void twoServed() {
        visit(QTime(8, 0), QTime(8, 25), QStringLiteral("10"), QStringLiteral("89160000001"));
        visit(QTime(8, 30), QTime(8, 43), QStringLiteral("12,5"), QStringLiteral("89160000002"),
              OperatorPost);
    }
    Installation& inst;
    Store store;
    std::unique_ptr<Program> program;
    std::unique_ptr<StatusServer> server;
    QString base;
    QTemporaryDir jarDir;
};

QString text(const QByteArray& html) {
    return QString::fromUtf8(html);
}

// The SHA-256 of the certificate's public key, as chromium takes a certificate to trust.
QString spkiHash(const QString& certificate) {
    const QSslCertificate cert = QSslCertificate::fromPath(certificate).first();
    return QString::fromLatin1(
        QCryptographicHash::hash(cert.publicKey().toDer(), QCryptographicHash::Sha256).toBase64());
}

// Whether a screenshot shows something: more than one colour in its middle.
bool showsSomething(const QString& png) {
    const QImage image(png);
    if (image.isNull())
        return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    return colours.size() > 10;
}

}  // namespace

class StatusPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void passwords_data();
    void passwords();
    void wrongGuessesMakeAnAddressWait();
    void phonesAreMasked_data();
    void phonesAreMasked();
    void aPhoneIsShownAsStored();
    void theDeskOnThePagesIsText();
    void loginLogoutAndHeaders();
    void wrongPasswordsWaitAMinute();
    void plainHttpIsRefused();
    void nowAndPeriodInABrowser();
    void periodCsvIsTheReport();
    void paymentsCsvIsTheReport();
    void barriersOnThePagesAndInTheirReport();
    void barriersOnlyWhereTheyWork();
    void badRequestsLeaveItServing();
    void aGateUnderLoad();
    void passwordCommand();
    void pageSettingsThatCannotBeUsedAreSaid();
};

void StatusPageTest::passwords_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    const QString hash = hashWebPassword(QStringLiteral("секрет-123"));
    QTest::newRow("the password") << hash << QStringLiteral("секрет-123") << true;
    QTest::newRow("another") << hash << QStringLiteral("секрет-124") << false;
    QTest::newRow("empty") << hash << QString() << false;
    QTest::newRow("the hash itself") << hash << hash << false;
    QTest::newRow("not a hash") << QStringLiteral("секрет-123") << QStringLiteral("секрет-123") << false;
    QString cheap = hash;
    cheap.replace(QStringLiteral("$200000$"), QStringLiteral("$1$"));
    QTest::newRow("iterations made cheap") << cheap << QStringLiteral("секрет-123") << false;
}

void StatusPageTest::passwords() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    QCOMPARE(webPasswordMatches(stored, typed), matches);
    QVERIFY(!stored.contains(QStringLiteral("секрет-123")) || !matches);
}

void StatusPageTest::wrongGuessesMakeAnAddressWait() {
    WebSessions sessions;
    const QDateTime t0(kToday, QTime(10, 0));
    // Four in a minute, then a fifth after it: no wait.
    for (int i = 0; i < 4; ++i)
        sessions.wrongGuess(QStringLiteral("10.0.0.1"), t0.addSecs(i));
    sessions.wrongGuess(QStringLiteral("10.0.0.1"), t0.addSecs(61));
    QVERIFY(!sessions.waitingUntil(QStringLiteral("10.0.0.1"), t0.addSecs(61)));
    // Five within a minute: that address waits a minute, another does not.
    for (int i = 0; i < 4; ++i)
        sessions.wrongGuess(QStringLiteral("10.0.0.1"), t0.addSecs(62 + i));
    QCOMPARE(sessions.waitingUntil(QStringLiteral("10.0.0.1"), t0.addSecs(70)), t0.addSecs(125));
    QVERIFY(!sessions.waitingUntil(QStringLiteral("10.0.0.2"), t0.addSecs(70)));
    QVERIFY(!sessions.waitingUntil(QStringLiteral("10.0.0.1"), t0.addSecs(125)));
    // Passwords being checked count before their slow hash: five at once from one address, and the
    // sixth waits before it is checked; a right one is not held against the address.
    const QString burst = QStringLiteral("10.0.0.3");
    for (int i = 0; i < 5; ++i)
        QVERIFY(!sessions.beginGuess(burst, t0));
    QVERIFY(sessions.beginGuess(burst, t0));
    sessions.endGuess(burst, t0, true);
    QVERIFY(!sessions.beginGuess(burst, t0));
    for (int i = 0; i < 5; ++i)
        sessions.endGuess(burst, t0, false);
    QVERIFY(sessions.waitingUntil(burst, t0.addSecs(1)));
    // Sessions: a token opens, a made-up one does not, and one used all the while still ends 12
    // hours after its login.
    const QString token = sessions.open(t0);
    for (qint64 s = 60; s < WebSessions::kLifetimeSeconds; s += 3600)
        QVERIFY(sessions.isOpen(token, t0.addSecs(s)));
    QVERIFY(!sessions.isOpen(token + QLatin1Char('0'), t0));
    QVERIFY(!sessions.isOpen(QString(), t0));
    QVERIFY(!sessions.isOpen(token, t0.addSecs(WebSessions::kLifetimeSeconds)));
}

void StatusPageTest::phonesAreMasked_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("shown");
    QTest::newRow("mobile") << QStringLiteral("89161234567") << QStringLiteral("8***…4567");
    QTest::newRow("short") << QStringLiteral("8916") << QStringLiteral("***");
    QTest::newRow("forgotten") << QString() << QStringLiteral("***");
}

void StatusPageTest::phonesAreMasked() {
    QFETCH(QString, phone);
    QFETCH(QString, shown);
    QCOMPARE(maskedPhone(phone), shown);
}

void StatusPageTest::aPhoneIsShownAsStored() {
    // What another program stored as a phone number is shown as it is, whatever it holds.
    NowStatus status;
    status.inside = {CarInside{maskedPhone(QStringLiteral("8916123%3%4")), QTime(9, 5), 25, true}};
    const QString page = QString::fromUtf8(nowPage(status));
    QVERIFY2(page.contains(
                 QStringLiteral("<tr><td>8***…%3%4</td><td>09:05</td><td>25</td><td>оператор</td></tr>")),
             qPrintable(page));
}

void StatusPageTest::theDeskOnThePagesIsText() {
    // A cashier's name is what staff typed: markup in it is shown, never run, on every page.
    const QString name = QStringLiteral("<b>Анна</b> %2 & \"Ко\"");
    const QString shown = QStringLiteral("&lt;b&gt;Анна&lt;/b&gt; %2 &amp; &quot;Ко&quot;");
    Shift shift;
    shift.cashier = name;
    shift.openedAt = QDateTime(kToday, QTime(8, 0));
    NowStatus now;
    now.at = QDateTime(kToday, QTime(10, 0));
    now.desk.kept = true;
    now.desk.shift = shift;
    now.desk.cashTaken = Money::whole(150);
    now.desk.unpaid.add(Money::fromUnits(1205000));
    const QString nowHtml = QString::fromUtf8(nowPage(now));
    for (const QString& expected :
         {QStringLiteral("<th>Смена</th><td>") + shown + QStringLiteral(", с 08:00</td>"),
          QStringLiteral("<th>Наличными за смену</th><td>150</td>"),
          QStringLiteral("<th>Талоны без оплаты</th><td>1 на 120,5</td>")})
        QVERIFY2(nowHtml.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + nowHtml));

    PeriodStatus period;
    period.first = kToday.addDays(-1);
    period.last = kToday;
    period.desk.kept = true;
    shift.closedAt = QDateTime(kToday, QTime(20, 0));
    shift.cashExpected = Money::whole(1300);
    shift.cashCounted = Money::whole(1290);
    period.desk.shifts = {shift};
    const QString periodHtml = QString::fromUtf8(periodPage(period));
    QVERIFY2(periodHtml.contains(QStringLiteral("<tr class=\"bad\"><td>") + shown +
                                 QStringLiteral("</td><td>12.12.26 08:00</td><td>12.12.26 20:00</td>"
                                                "<td>1300</td><td>1290</td><td>-10</td></tr>")),
             qPrintable(periodHtml));
    QVERIFY(periodHtml.contains(QStringLiteral("href=\"/payments.csv?from=2026-12-11&amp;to=2026-12-12\"")));

    // A head office: a site whose copy holds its desk, and one whose copy does not.
    ChainToday chain;
    SiteToday north{ChainSite{}, NowFigures{}, {}, now.desk, {}};
    north.site.name = QStringLiteral("north");
    SiteToday south{ChainSite{}, NowFigures{}, {}, DeskNow{}, {}};
    south.site.name = QStringLiteral("south");
    chain.sites = {north, south};
    const QString chainHtml = QString::fromUtf8(chainPage(chain, now.at));
    QVERIFY2(
        chainHtml.contains(QStringLiteral("<th>Смена</th><td>") + shown + QStringLiteral(", с 08:00</td>")),
        qPrintable(chainHtml));
    QVERIFY(chainHtml.contains(QStringLiteral("<th>Касса</th><td>нет данных кассы</td>")));
    QVERIFY(!chainHtml.contains(name));
}

void StatusPageTest::loginLogoutAndHeaders() {
    Installation inst;
    ServedSite site(inst);
    // No session: the login form, with the headers of every page.
    Reply r = site.curl(QStringLiteral("/"));
    QCOMPARE(r.status, 200);
    QVERIFY(text(r.body).contains(QStringLiteral("name=\"password\"")));
    for (const char* header : {"Content-Security-Policy: default-src 'none'", "Cache-Control: no-store",
                               "X-Frame-Options: DENY", "X-Content-Type-Options: nosniff"})
        QVERIFY2(r.headers.contains(header), header);
    QVERIFY(!r.headers.contains("script-src"));
    QCOMPARE(site.curl(QStringLiteral("/period")).status, 303);
    QCOMPARE(site.curl(QStringLiteral("/period.csv")).status, 303);
    QCOMPARE(site.curl(QStringLiteral("/payments.csv")).status, 303);
    QCOMPARE(site.curl(QStringLiteral("/nothing")).status, 404);

    QCOMPARE(text(site.curl(QStringLiteral("/nothing")).body), QStringLiteral("404 — такой страницы нет\n"));
    // The password is taken from the posted form only, never from the address.
    QCOMPARE(site.curl(QStringLiteral("/login?password=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(kPassword)),
                       {QStringLiteral("--data"), QStringLiteral("x=1")})
                 .status,
             401);

    r = site.logIn();
    QCOMPARE(r.status, 303);
    const QByteArray cookie = r.headers.mid(r.headers.indexOf("Set-Cookie: "));
    QVERIFY2(cookie.startsWith("Set-Cookie: __Host-lavena_session="), cookie.constData());
    for (const char* flag : {"Secure", "HttpOnly", "SameSite=Strict", "Path=/"})
        QVERIFY2(cookie.left(cookie.indexOf("\r\n")).contains(flag), flag);
    QVERIFY(text(site.curl(QStringLiteral("/")).body).contains(QStringLiteral("<h1>Сейчас</h1>")));
    // A stray cookie of the same name placed before the owner's does not log the owner out.
    QFile jar(site.jar());
    QVERIFY(jar.open(QIODevice::ReadOnly));
    const QByteArray jarText = jar.readAll();
    const QByteArray token = jarText.mid(jarText.indexOf("__Host-lavena_session\t") + 22).split('\n').first();
    QVERIFY(!token.isEmpty());
    QProcess own;
    own.start(QStringLiteral("curl"),
              {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("20"),
               QStringLiteral("--cacert"), defaultWebCertificatePath(inst.dir()), QStringLiteral("-H"),
               QStringLiteral("Cookie: __Host-lavena_session=forged; __Host-lavena_session=") +
                   QString::fromLatin1(token),
               site.base + QStringLiteral("/")});
    QVERIFY(own.waitForFinished(30000));
    QVERIFY(text(own.readAllStandardOutput()).contains(QStringLiteral("<h1>Сейчас</h1>")));
    // A form posted from elsewhere gets no session: the cookie is SameSite=Strict, and a wrong
    // password is refused.
    QCOMPARE(site.logIn(QStringLiteral("not it")).status, 401);

    QCOMPARE(site.curl(QStringLiteral("/logout"), {QStringLiteral("--data"), QString()}).status, 303);
    QVERIFY(text(site.curl(QStringLiteral("/")).body).contains(QStringLiteral("name=\"password\"")));
    // Nothing the page was asked changed the settings.
    QCOMPARE(inst.settings().read_setting(QStringLiteral("web"), QStringLiteral("port")),
             QStringLiteral("0"));
}

void StatusPageTest::wrongPasswordsWaitAMinute() {
    Installation inst;
    ServedSite site(inst);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(site.logIn(QStringLiteral("guess%1").arg(i)).status, 401);
    // The sixth waits, even with the right password.
    const Reply r = site.logIn();
    QCOMPARE(r.status, 429);
    QVERIFY(text(r.body).contains(QStringLiteral("подождите минуту")));
    QVERIFY(!r.headers.contains("Set-Cookie"));
    inst.clock.advance(61);
    QCOMPARE(site.logIn().status, 303);
}

void StatusPageTest::plainHttpIsRefused() {
    Installation inst;
    ServedSite site(inst);
    QString plain = site.base;
    plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    QProcess p;
    p.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10"),
                                     QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                     QStringLiteral("%{http_code}"), plain + QStringLiteral("/")});
    p.waitForFinished(20000);
    QCOMPARE(p.readAllStandardOutput(), QByteArray("000"));  // no HTTP answer at all
    QVERIFY(p.exitCode() != 0);
    // And it still serves.
    QCOMPARE(site.curl(QStringLiteral("/")).status, 200);
}

void StatusPageTest::nowAndPeriodInABrowser() {
    Installation inst;
    ServedSite site(inst);
    // Today: two served (one with a price that is not a round number), two inside; earlier: one.
    site.twoServed();
    site.visit(QTime(9, 40), QTime(), QString(), QStringLiteral("89161234567"));
    site.visit(QTime(9, 50), QTime(), QString(), QStringLiteral("89167654321"), OperatorPost);
    const qint64 old = site.store.enterVisit(kToday.addDays(-3), QTime(15, 5), QStringLiteral("89160000003"),
                                             SelfServicePost, 1);
    site.store.settleVisit(old, kToday.addDays(-3), QTime(15, 15), QStringLiteral("2"));
    site.program->console()->refreshLists();
    const QString cash = child<QLabel>(site.program->console(), "Label4")->text();
    QCOMPARE(cash, QStringLiteral("412,5"));
    // The period view of the same range.
    child<QDateEdit>(site.program->console(), "dtp1")->setDate(kToday.addDays(-11));
    child<QDateEdit>(site.program->console(), "dtp2")->setDate(kToday);
    QVERIFY(test::selectPeriod(site.program->console()));
    const QString periodTotal = child<QLabel>(site.program->console(), "L_itogo2")->text();

    QTemporaryDir out;
    QProcess browser;
    browser.setProcessChannelMode(QProcess::ForwardedChannels);
    browser.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(BROWSER_SCRIPT), site.base, kPassword,
                   spkiHash(defaultWebCertificatePath(inst.dir())), out.path(), QStringLiteral("/"),
                   QStringLiteral("/period?from=2026-12-01&to=2026-12-12")});
    // The browser waits for the page, and the page never waits for this thread.
    QVERIFY(browser.waitForFinished(120000));
    QCOMPARE(browser.exitCode(), 0);

    QFile nowFile(out.filePath(QStringLiteral("1.txt")));
    QVERIFY(nowFile.open(QIODevice::ReadOnly));
    const QString now = QString::fromUtf8(nowFile.readAll());
    for (const QString& expected :
         {QStringLiteral("Итого в кассе\t") + cash,
          QStringLiteral("Свободно постов самообслуживания\t3 из 4"), QStringLiteral("Пост оператора\tЗанят"),
          QStringLiteral("Сейчас на мойке: 2"), QStringLiteral("8***…4567\t09:40\t20"),
          QStringLiteral("8***…4321\t09:50\t10\tоператор"), QStringLiteral("12.12.2026 10:00:00")})
        QVERIFY2(now.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + now));
    QVERIFY2(!now.contains(QStringLiteral("89161234567")), "a whole phone number on the page");
    QVERIFY(showsSomething(out.filePath(QStringLiteral("1.png"))));

    QFile periodFile(out.filePath(QStringLiteral("2.txt")));
    QVERIFY(periodFile.open(QIODevice::ReadOnly));
    const QString period = QString::fromUtf8(periodFile.readAll());
    for (const QString& expected :
         {QStringLiteral("Итого\t") + periodTotal, QStringLiteral("Машин\t3"),
          QStringLiteral("оператором\t1"), QStringLiteral("самообслуживание\t2"),
          QStringLiteral("Выручка по дням"), QStringLiteral("Машины по часам въезда")})
        QVERIFY2(period.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + period));
    QVERIFY(showsSomething(out.filePath(QStringLiteral("2.png"))));
    // On a phone 360 to 400 pixels wide every label and number of the charts is at least 11 pixels
    // high as the browser draws it.
    QFile fontsFile(out.filePath(QStringLiteral("2.fonts")));
    QVERIFY(fontsFile.open(QIODevice::ReadOnly));
    const QStringList widths =
        QString::fromUtf8(fontsFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(widths.size(), 3);
    for (const QString& line : widths) {
        qInfo("chart texts at a width, their number, the smallest in px: %s", qPrintable(line));
        const QStringList f = line.split(QLatin1Char(' '));
        QCOMPARE(f.size(), 3);
        QVERIFY2(f[1].toInt() >= 10,
                 qPrintable(QStringLiteral("too few chart texts on the screen: ") + line));
        QVERIFY2(f[2].toDouble() >= 11, qPrintable(QStringLiteral("chart text under 11 px: ") + line));
    }
}

void StatusPageTest::periodCsvIsTheReport() {
    Installation inst;
    ServedSite site(inst);
    site.twoServed();
    QCOMPARE(site.logIn().status, 303);
    const Reply r = site.curl(QStringLiteral("/period.csv?from=2026-12-01&to=2026-12-12"));
    QCOMPARE(r.status, 200);
    QVERIFY(r.headers.contains("Content-Disposition: attachment; filename=\"2026_12_01_2026_12_12.csv\""));
    // The period report's own bytes for these two visits (settled without an exit ticket, so
    // nothing is known paid): sections, CR LF, the long time format, sums in the general format.
    QCOMPARE(r.body, QByteArray("self service;;;;;;;\r\n"
                                ";quantity;phone number;time_in;time_out;time total;tariff;sum;paid\r\n"
                                ";1;89160000001;08:00:00;08:25:00;25;10;250;\r\n"
                                "total:;1;;;;25;;250;\r\n"
                                "employee washing;;;;;;;\r\n"
                                ";quantity;phone number;time_in;time_out;time total;tariff;sum;paid\r\n"
                                ";1;89160000002;08:30:00;08:43:00;13;12,5;162,5;\r\n"
                                "total:;1;;;;13;;162,5;\r\n"));
}

void StatusPageTest::paymentsCsvIsTheReport() {
    Installation inst;
    ServedSite site(inst);
    site.twoServed();
    // What the two tickets charged, one paid in cash and given back with a reason that would be a
    // formula in a spreadsheet.
    const QVector<Visit> served = site.store.servedVisits(kToday);
    QCOMPARE(served.size(), 2);
    site.store.addCharge({served[0].id, 0, std::nullopt, Money::whole(250)});
    site.store.addCharge({served[1].id, 0, std::nullopt, Money::fromUnits(1625000)});
    site.store.startShift(QStringLiteral("Анна"), Money(), QDateTime(kToday, QTime(8, 0)));
    const Payment paid =
        site.store.payVisit(served[0].id, PayMethod::Cash, QDateTime(kToday, QTime(9, 0, 5)));
    site.store.cancelPayment(paid.id, QStringLiteral("@SUM(1)"), QDateTime(kToday, QTime(9, 1)));
    site.store.payVisit(served[1].id, PayMethod::Card, QDateTime(kToday, QTime(9, 2)));
    QCOMPARE(site.logIn().status, 303);
    const Reply r = site.curl(QStringLiteral("/payments.csv?from=2026-12-01&to=2026-12-12"));
    QCOMPARE(r.status, 200);
    QVERIFY(r.headers.contains("Content-Type: text/csv"));
    QVERIFY(
        r.headers.contains("Content-Disposition: attachment; filename=\"2026_12_01_2026_12_12_oplaty.csv\""));
    QCOMPARE(r.body,
             QByteArray("payment;paid_at;method;amount;shift;cancels;reason;date_out;time_out;phone "
                        "number;ticket\r\n"
                        "1;12.12.2026 09:00:05;cash;250;1;;;12.12.2026;08:25:00;89160000001;250\r\n"
                        "2;12.12.2026 09:01:00;cash;-250;1;1;'@SUM(1);12.12.2026;08:25:00;89160000001;250\r\n"
                        "3;12.12.2026 09:02:00;card;162,5;1;;;12.12.2026;08:43:00;89160000002;162,5\r\n"));
    // Its dates are read as the other reports' are.
    QCOMPARE(site.curl(QStringLiteral("/payments.csv?from=2026-12-01T00:00")).status, 400);
    QCOMPARE(site.curl(QStringLiteral("/payments.csv?to=12.12.2026")).status, 400);
}

void StatusPageTest::barriersOnThePagesAndInTheirReport() {
    Installation inst;
    ServedSite site(inst);
    // Rows as the gate's process writes them: today a ticket, a payment, staff (once more after a
    // failure that is no opening), an emergency; yesterday staff at the exit; cars over the loops,
    // three without a ticket, one of them before the period.
    for (const char* sql : {
             "insert into tbarrier (gate, opened_at, cause, visit_id, ok) values "
             "('in', '2026-12-12T08:00:00', 'ticket', 1, 1)",
             "insert into tbarrier (gate, opened_at, cause, visit_id, ok) values "
             "('out', '2026-12-12T08:30:00', 'payment', 1, 1)",
             "insert into tbarrier (gate, opened_at, cause, who, reason, ok) values "
             "('in', '2026-12-12T09:00:00', 'staff', 'Анна', '=застрял талон', 1)",
             "insert into tbarrier (gate, opened_at, cause, who, reason, ok, error) values "
             "('in', '2026-12-12T09:01:00', 'staff', 'Анна', 'ещё раз', 0, 'нет ответа')",
             "insert into tbarrier (gate, opened_at, cause, ok) values "
             "('out', '2026-12-12T09:10:00', 'emergency', 1)",
             "insert into tbarrier (gate, opened_at, cause, who, reason, ok) values "
             "('out', '2026-12-11T19:00:00', 'staff', 'Борис', 'машина; сотрудника', 1)",
             "insert into tpassage (gate, passed_at, barrier_id) values ('in', '2026-12-12T08:00:05', 1)",
             "insert into tpassage (gate, passed_at, barrier_id) values ('in', '2026-12-12T08:40:00', null)",
             "insert into tpassage (gate, passed_at, barrier_id) values ('out', '2026-12-12T09:30:00', null)",
             "insert into tpassage (gate, passed_at, barrier_id) values ('out', '2026-12-11T19:00:10', 6)",
             "insert into tpassage (gate, passed_at, barrier_id) values ('in', '2026-12-10T07:00:00', null)",
         })
        test::rawSql(inst.dbPath(), QString::fromUtf8(sql));
    // The boards as the gate's process last wrote them beside lavena.ini, 20 seconds ago.
    QFile state(QDir(inst.dir()).filePath(QStringLiteral("barrier-state.json")));
    QVERIFY(state.open(QIODevice::WriteOnly));
    state.write(QStringLiteral("{\"barriers\": ["
                               "{\"gate\": \"in\", \"answering\": true, \"trouble\": \"\", \"at\": "
                               "\"2026-12-12T09:59:40\"},"
                               "{\"gate\": \"out\", \"answering\": false, \"trouble\": \"<b>плата</b> "
                               "молчит\", \"at\": \"2026-12-12T09:59:40\"}]}")
                    .toUtf8());
    state.close();
    QCOMPARE(site.logIn().status, 303);

    const QString now = text(site.curl(QStringLiteral("/")).body);
    QVERIFY2(
        now.contains(QStringLiteral(
            "<h2>Шлагбаумы</h2><table><tr><th>Шлагбаум (въезд)</th><td>отвечает</td></tr>"
            "<tr class=\"bad\"><th>Шлагбаум (выезд)</th><td>не отвечает: &lt;b&gt;плата&lt;/b&gt; "
            "молчит</td></tr><tr><th>Открытий сегодня</th><td>4</td></tr><tr><th>талон</th><td>1</td></tr>"
            "<tr><th>оплата</th><td>1</td></tr><tr><th>бесплатный выезд</th><td>0</td></tr>"
            "<tr><th>сотрудник</th><td>1</td></tr><tr class=\"bad\"><th>аварийное открытие</th>"
            "<td>1</td></tr><tr class=\"bad\"><th>Машин без талона сегодня</th><td>2</td></tr></table>")),
        qPrintable(now));

    const QString period = text(site.curl(QStringLiteral("/period?from=2026-12-11&to=2026-12-12")).body);
    for (const QString& expected : {
             QStringLiteral("<a href=\"/barriers.csv?from=2026-12-11&amp;to=2026-12-12\" download>"),
             QStringLiteral("<tr><td>11.12.26</td><td>1<br><span class=\"small\">сотрудник 1</span></td>"
                            "<td>0</td><td>1</td><td>0</td></tr>"),
             QStringLiteral(
                 "<tr><td>12.12.26</td><td>4<br><span class=\"small\">талон 1, оплата 1, сотрудник 1, "
                 "<span class=\"bad\">аварийное открытие 1</span></span></td><td class=\"bad\">1</td>"
                 "<td>3</td><td class=\"bad\">2</td></tr>"),
             QStringLiteral(
                 "<tr><td>Итого</td><td>5<br><span class=\"small\">талон 1, оплата 1, сотрудник 2, "
                 "<span class=\"bad\">аварийное открытие 1</span></span></td><td class=\"bad\">1</td>"
                 "<td>4</td><td class=\"bad\">2</td></tr>"),
         })
        QVERIFY2(period.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + period));
    QVERIFY(!period.contains(QStringLiteral("10.12.26")));

    // Staff openings that took their pulse and cars without a ticket, in the order of their moments;
    // what staff typed neither runs nor shifts the columns.
    const Reply r = site.curl(QStringLiteral("/barriers.csv?from=2026-12-11&to=2026-12-12"));
    QCOMPARE(r.status, 200);
    QVERIFY(r.headers.contains("Content-Type: text/csv"));
    QVERIFY(r.headers.contains(
        "Content-Disposition: attachment; filename=\"2026_12_11_2026_12_12_shlagbaum.csv\""));
    QCOMPARE(text(r.body),
             QStringLiteral("at;gate;kind;who;reason\r\n"
                            "11.12.2026 19:00:00;выезд;открытие сотрудником;Борис;\"машина; сотрудника\"\r\n"
                            "12.12.2026 08:40:00;въезд;без талона;;\r\n"
                            "12.12.2026 09:00:00;въезд;открытие сотрудником;Анна;'=застрял талон\r\n"
                            "12.12.2026 09:30:00;выезд;без талона;;\r\n"));
    QCOMPARE(site.curl(QStringLiteral("/barriers.csv?to=12.12.2026")).status, 400);
}

void StatusPageTest::barriersOnlyWhereTheyWork() {
    // A wash without barriers shows nothing of them on any page.
    NowStatus now;
    now.at = QDateTime(kToday, QTime(10, 0));
    now.barriers.today.kept = true;
    PeriodStatus period;
    period.first = kToday;
    period.last = kToday;
    period.barriers.kept = true;
    ChainToday chain;
    SiteToday north{ChainSite{}, NowFigures{}, {}, DeskNow{}, {}};
    north.site.name = QStringLiteral("north");
    north.barriers.kept = true;
    chain.sites = {north};
    for (const QByteArray& page : {nowPage(now), periodPage(period), chainPage(chain, now.at)})
        QVERIFY2(!text(page).contains(QStringLiteral("Шлагбаум")) &&
                     !text(page).contains(QStringLiteral("без талона")),
                 page.constData());

    // A head office: a site whose barriers worked today, one whose rows could not be read, and the
    // chain's sum.
    chain.sites[0].barriers.counts.openings = {{OpeningCause::Ticket, 5}, {OpeningCause::Staff, 2}};
    chain.sites[0].barriers.counts.passages = 9;
    chain.sites[0].barriers.counts.withoutTicket = 3;
    SiteToday south{ChainSite{}, NowFigures{}, {}, DeskNow{}, {}};
    south.site.name = QStringLiteral("south");
    south.barriers.kept = true;
    south.barriers.error = QStringLiteral("Шлагбаумы не прочитаны: <нет связи>");
    chain.sites << south;
    chain.barriers = chain.sites[0].barriers.counts;
    const QString html = text(chainPage(chain, now.at));
    for (const QString& expected : {
             QStringLiteral(
                 "<tr><th>Открытий шлагбаумов сегодня</th><td>7</td></tr>"
                 "<tr class=\"bad\"><th>Машин без талона сегодня</th><td>3</td></tr></table><h2>north"),
             QStringLiteral(
                 "<th>Касса</th><td>нет данных кассы</td></tr><tr><th>Открытий шлагбаумов сегодня</th>"
                 "<td>7</td></tr><tr class=\"bad\"><th>Машин без талона сегодня</th><td>3</td></tr>"),
             QStringLiteral("<tr class=\"bad\"><th>Шлагбаумы</th><td>Шлагбаумы не прочитаны: &lt;нет "
                            "связи&gt;</td></tr>"),
         })
        QVERIFY2(html.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + html));

    // The database away: the boards are shown, today's rows are not guessed at.
    now.databaseOk = false;
    now.barriers.gates = {{BarrierGate::Out, std::nullopt, {}}};
    now.barriers.today = {};
    const QString away = text(nowPage(now));
    QVERIFY2(
        away.contains(QStringLiteral("<h2>Шлагбаумы</h2><table><tr class=\"bad\"><th>Шлагбаум (выезд)</th>"
                                     "<td>нет сведений</td></tr></table>")),
        qPrintable(away));
}

void StatusPageTest::badRequestsLeaveItServing() {
    Installation inst;
    ServedSite site(inst);
    const int port = site.port();
    const auto openFds = [] {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
            .size();
    };
    // A header far beyond what a browser sends: refused, not served.
    const Reply huge =
        site.curl(QStringLiteral("/"),
                  {QStringLiteral("-H"), QStringLiteral("X-Big: ") + QString(20000, QLatin1Char('a'))});
    QVERIFY2(huge.status == 0 || (huge.status >= 400 && huge.status < 500), huge.headers.constData());
    // Garbage instead of a TLS greeting, and a client that connects and says nothing: closed.
    const auto connectRaw = [port]() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return fd;
    };
    const int garbage = connectRaw();
    QTest::qWait(100);
    (void)::send(garbage, "GET / HTTP/1.1\r\n\r\n\x16\x03\xff garbage", 28, MSG_NOSIGNAL);
    const int silent = connectRaw();
    QElapsedTimer waited;
    waited.start();
    const auto closedByServer = [](int fd) {
        char b[256];
        const ssize_t n = ::recv(fd, b, sizeof b, 0);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    };
    QTRY_VERIFY_WITH_TIMEOUT(closedByServer(garbage), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(closedByServer(silent), 15000);
    QVERIFY2(waited.elapsed() < 12000, "a silent client held its connection too long");
    ::close(garbage);
    ::close(silent);

    // A thousand connections held open at once: the program keeps only a bounded number of them,
    // its window keeps answering, and once they go the page serves again.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &files);
    const qsizetype before = openFds();
    std::vector<int> crowd;
    for (int i = 0; i < 1000; ++i)
        crowd.push_back(connectRaw());
    QTest::qWait(1000);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);
    QTest::qWait(500);
    tick.stop();
    QVERIFY2(ticks >= 25, "the window's event loop stalled");
    // Our own 1000 sockets, plus what the server holds: a few threads' worth and a short queue.
    const qsizetype held = openFds() - before - 1000;
    QVERIFY2(held < 100, qPrintable(QString::number(held)));
    for (const int fd : crowd)
        ::close(fd);
    QTRY_COMPARE_WITH_TIMEOUT(site.curl(QStringLiteral("/")).status, 200, 30000);
}

void StatusPageTest::aGateUnderLoad() {
    // The page asked 50 times a second for 10 s while the gate issues a ticket every 100 ms: every
    // ticket is stored and printed, and the page answers all the while. How long the gate's event
    // loop was held is reported (its figures: bench_web).
    Installation inst;
    ServedSite site(inst);
    test::PageLoad load(site.port(), defaultWebCertificatePath(inst.dir()), kPassword, 50);
    load.start();
    const test::GateRun run = test::runGate(*site.program->gate(), inst.clock, 10, 100, 9100000000LL);
    load.stop();
    qInfo(
        "%d tickets, median %.1f ms, worst %.1f ms; longest event-loop pause %.1f ms; page served %d times, "
        "failed %d",
        run.tickets, run.ticketMs[run.ticketMs.size() / 2], run.ticketMs.back(), run.longestPauseMs,
        load.served(), load.failed());
    QVERIFY(load.loggedIn());
    QVERIFY(run.tickets >= 50);
    QCOMPARE(run.stored, run.tickets);
    QCOMPARE(run.printed, run.tickets);
    QCOMPARE(site.store.rowCount(QStringLiteral("tqueue")), qint64((run.tickets + 1) / 2));
    QCOMPARE(load.failed(), 0);
    QVERIFY2(load.served() >= 200, qPrintable(QString::number(load.served())));
}

void StatusPageTest::pageSettingsThatCannotBeUsedAreSaid() {
    Installation inst;
    SettingsFile s = inst.settings();
    // A port that is no port: the default, and the settings tab's line says so.
    s.write_setting(QStringLiteral("web"), QStringLiteral("password"), hashWebPassword(kPassword));
    for (const QString& port : {QStringLiteral("99999"), QStringLiteral("-1"), QStringLiteral("https")}) {
        s.write_setting(QStringLiteral("web"), QStringLiteral("port"), port);
        const std::optional<WebSettings> web = webSettings(SiteSettings(inst.dir()), inst.dir());
        QVERIFY(web);
        QCOMPARE(web->port, 8443);
        QCOMPARE(web->problems.size(), 1);
        QVERIFY2(web->problems.first().contains(QStringLiteral("«%1»").arg(port)),
                 qPrintable(web->problems.first()));
    }
    // A damaged password hash: no page that nobody could log into, and the line says why.
    s.write_setting(QStringLiteral("web"), QStringLiteral("port"), QStringLiteral("0"));
    QString damaged = hashWebPassword(kPassword);
    damaged.chop(8);
    s.write_setting(QStringLiteral("web"), QStringLiteral("password"), damaged);
    auto program = inst.start();
    const QString line = child<QLabel>(program->console(), "Label_web")->text();
    QVERIFY2(line.contains(QStringLiteral("[web] password повреждён")), qPrintable(line));
}

void StatusPageTest::passwordCommand() {
    // The command runs beside its own lavena.ini: a copy of the executable in a folder of its own.
    QTemporaryDir bin;
    const QString exe = bin.filePath(QStringLiteral("lavena"));
    QVERIFY(QFile::copy(QStringLiteral(LAVENA_EXE), exe));
    const auto run = [&exe](const QByteArray& typed) {
        QProcess p;
        p.start(exe, {QStringLiteral("--web-password")});
        p.write(typed);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return p.exitCode();
    };
    const SettingsFile ini(bin.path());
    QCOMPARE(run("one-password\nanother-one\n"), 1);
    QCOMPARE(run("short\nshort\n"), 1);
    QCOMPARE(run(""), 1);
    QVERIFY(ini.read_setting(QStringLiteral("web"), QStringLiteral("password")).isEmpty());
    QCOMPARE(run("пароль владельца\nпароль владельца\n"), 0);
    const QString stored = ini.read_setting(QStringLiteral("web"), QStringLiteral("password"));
    QVERIFY(stored.startsWith(QStringLiteral("pbkdf2-sha256$")));
    QVERIFY(webPasswordMatches(stored, QStringLiteral("пароль владельца")));
    QFile raw(ini.path());
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(!raw.readAll().contains(QStringLiteral("пароль владельца").toUtf8()));
    // The certificate came with it: the key for its owner alone.
    QCOMPARE(QFileInfo(defaultWebKeyPath(bin.path())).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup),
             QFileDevice::Permissions());
    QCOMPARE(certificateFingerprint(defaultWebCertificatePath(bin.path())).size(), 95);
}

QTEST_MAIN(StatusPageTest)
#include "test_statuspage.moc"
