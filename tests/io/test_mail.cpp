// Report mail against a real SMTP server with implicit TLS that the test starts on 127.0.0.1.

#include <sys/resource.h>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>

#include "io/mailer.h"
#include "store/store.h"
#include "support/diskfull.h"
#include "support/fixture.h"
#include "support/smtpserver.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;

namespace {

// The login and password the test server accepts; the envelope check in reportArrivesWhole expects
// kLogin as sender.
const QString kLogin = lavena::test::SmtpServer::kLogin;
const QString kPassword = lavena::test::SmtpServer::kPassword;
using lavena::test::SmtpServer;

// The body of the first attachment of a MIME message, decoded.
QByteArray attachment(const QByteArray& message) {
    // Picks the text/csv part of the message out, so it can be compared with the report file byte
    // for byte.
    return lavena::test::mimePart(message, "text/csv");
}

// Sets the mail server and CA file in the installation's settings before starting the program,
// then fills the console's mail fields; a test changes fields afterwards to make its own case.
struct Console {
    Console(Installation& inst, const QString& server, const QString& cafile,
            const QString& password = kPassword) {
        // Written before inst.start(), so the started program has these settings from the
        // beginning.
        inst.settings().write_setting(QStringLiteral("mail"), QStringLiteral("server"), server);
        inst.settings().write_setting(QStringLiteral("mail"), QStringLiteral("cafile"), cafile);
        program = inst.start();
        c = program->console();
        child<QLineEdit>(c, "e_mail")->setText(kLogin);
        child<QLineEdit>(c, "e_mail_login")->setText(QStringLiteral("not used"));
        child<QLineEdit>(c, "e_mail_password")->setText(password);
        // One plain address and one with a Cyrillic display name; the envelope must end up with
        // the two bare addresses.
        child<QLineEdit>(c, "e_res")->setText(QStringLiteral("a@example.ru, Бухгалтер <b@example.ru>"));
        previous = QDir::currentPath();
        // The working directory is the installation's folder for the life of this object and is
        // put back in the destructor, so later tests run where they started.
        QDir::setCurrent(inst.dir());
    }
    ~Console() { QDir::setCurrent(previous); }
    std::unique_ptr<Program> program;
    OperatorConsole* c = nullptr;
    QString previous;
};

}  // namespace

class MailTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reportArrivesWhole();
    void aReportNotWrittenWholeIsNotSent();
    void failuresAreShownInTheStatusLabel_data();
    void failuresAreShownInTheStatusLabel();
    void envelopeAddressesAreChecked_data();
    void envelopeAddressesAreChecked();
    void nonAsciiFileName();
    void silentServerKeepsTheConsoleAnswering();
    void outboxSendsOnceTheServerIsBack();
    void recipientsAndServers();

private:
    // One server for all test functions, so its message numbers keep counting across tests;
    // reportArrivesWhole reads message 1 and so relies on being the first to send.
    std::unique_ptr<SmtpServer> server_;
};

void MailTest::initTestCase() {
    server_ = std::make_unique<SmtpServer>();
    QVERIFY2(server_->port() > 0, "the test mail server did not start");
}

void MailTest::reportArrivesWhole() {
    Installation inst;
    // The clock stands at 08:10 on 15 May; the visit is entered for the day before, and the report
    // is named after that day.
    inst.clock.set(QDateTime(QDate(2019, 5, 15), QTime(8, 10)));
    {
        Store store;
        store.open(inst.dbPath());
        const QDate yesterday(2019, 5, 14);
        store.settleVisit(
            store.enterVisit(yesterday, QTime(9, 0), QStringLiteral("89161234567"), SelfServicePost, 1),
            yesterday, QTime(9, 12), QStringLiteral("10"));
    }
    Console con(inst, server_->address(), server_->certificate());
    child<QPushButton>(con.c, "btn_otchet1")->click();
    // The label reads "sending" right after the click, before the mail has gone, so the click does
    // not wait for the send.
    QCOMPARE(child<QLabel>(con.c, "Label13")->text(), QStringLiteral("Отправка…"));
    // Polls for up to 30 seconds until no mailing is in progress.
    QTRY_VERIFY_WITH_TIMEOUT(!con.c->site().mailing().mailing(), 30000);

    QVERIFY2(inst.dialogs.errors.isEmpty() && inst.dialogs.messages.isEmpty(),
             qPrintable(inst.dialogs.errors.join(u'|') + inst.dialogs.messages.join(u'|')));
    QCOMPARE(child<QLabel>(con.c, "Label13")->text(), QStringLiteral("Отправлено!"));
    QVERIFY(server_->received(1));
    const QJsonObject envelope = server_->envelope(1);
    QCOMPARE(envelope.value(QStringLiteral("from")).toString(), kLogin);
    QCOMPARE(envelope.value(QStringLiteral("to")).toVariant().toStringList(),
             (QStringList{QStringLiteral("a@example.ru"), QStringLiteral("b@example.ru")}));

    const QByteArray message = server_->message(1);
    // Each header is matched with its line break, so a match cannot be part of a longer value;
    // Date and Message-ID are checked only for their start because their values change.
    for (const QByteArray& header :
         {QByteArray("From: gate@example.ru\r\n"), QByteArray("To: a@example.ru, b@example.ru\r\n"),
          // The report's own day, not the period view's end date.
          QByteArray("Subject: Otchet 14.05.2019\r\n"), QByteArray("\r\nDate: "),
          QByteArray("\r\nMessage-ID: <"), QByteArray("filename=\"14_05_2019_itog.csv\""),
          QByteArray("Content-Transfer-Encoding: base64")}) {
        QVERIFY2(message.contains(header), header.constData());
    }
    QFile file(inst.file(QStringLiteral("14_05_2019_itog.csv")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The report itself keeps the phone number in full, and the attachment must equal the file on
    // disk exactly.
    QVERIFY(bytes.contains("89161234567"));
    QCOMPARE(attachment(message), bytes);
}

void MailTest::aReportNotWrittenWholeIsNotSent() {
    Installation inst;
    inst.clock.set(QDateTime(QDate(2019, 5, 15), QTime(8, 10)));
    {
        Store store;
        store.open(inst.dbPath());
        const QDate yesterday(2019, 5, 14);
        // Forty visits with numbers 89161234000 to 89161234039 make the report about 2 KB, more
        // than the room left below.
        for (int i = 0; i < 40; ++i) {
            store.settleVisit(store.enterVisit(yesterday, QTime(9, 0).addSecs(60 * i),
                                               QStringLiteral("8916123%1").arg(4000 + i), SelfServicePost, 1),
                              yesterday, QTime(10, 0).addSecs(60 * i), QStringLiteral("10"));
        }
    }
    const QString report = inst.file(QStringLiteral("14_05_2019_itog.csv"));
    {
        // A report of the same name written beforehand, to show that a failed write leaves it as
        // it was.
        QFile old(report);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the report written before\r\n");
    }
    Console con(inst, server_->address(), server_->certificate());
    // Counted before the click, because the shared server already holds mail from earlier tests.
    const qsizetype mailsBefore = server_->messages();
    {
        // The disk fills while the report is written: it has some 2 KB, room is left for 1 KB.
        const test::DiskFullAt full{1024};
        child<QPushButton>(con.c, "btn_otchet1")->click();
        QTRY_VERIFY(!con.c->site().mailing().mailing());  // written, or not, in the background
    }
    QVERIFY(!con.c->site().mailing().mailing());
    QCOMPARE(child<QLabel>(con.c, "Label13")->text(), QStringLiteral("Не отправлено: отчёт не записан"));
    QVERIFY2(child<QLabel>(con.c, "Label13")->toolTip().contains(QStringLiteral("прежний файл сохранён")),
             qPrintable(child<QLabel>(con.c, "Label13")->toolTip()));
    // A report that was not written whole is not queued in the outbox either.
    QCOMPARE(child<QListWidget>(con.c, "lb_outbox")->count(), 0);
    QVERIFY(inst.dialogs.errors.isEmpty());
    QFile old(report);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the report written before\r\n"));
    // Gives a late send 300 ms to reach the server before its count is compared.
    QTest::qWait(300);
    QCOMPARE(server_->messages(), mailsBefore);
}

void MailTest::failuresAreShownInTheStatusLabel_data() {
    // Any other value is used as the server address as it stands.
    QTest::addColumn<QString>("server");  // "test" for the test server
    QTest::addColumn<bool>("trustServer");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<QString>("reason");
    const QString to = QStringLiteral("a@example.ru");
    QTest::newRow("login refused") << QStringLiteral("test") << true << QStringLiteral("wrong") << to
                                   << QStringLiteral("сервер не принял логин или пароль");
    QTest::newRow("certificate not trusted") << QStringLiteral("test") << false << kPassword << to
                                             << QStringLiteral("сертификат сервера не заслуживает доверия");
    QTest::newRow("nobody listening")
        << QStringLiteral("127.0.0.1:1") << true << kPassword << to << QStringLiteral("сервер недоступен");
    QTest::newRow("no recipient") << QStringLiteral("test") << true << kPassword << QString()
                                  << QStringLiteral("не указан получатель");
}

void MailTest::failuresAreShownInTheStatusLabel() {
    QFETCH(QString, server);
    QFETCH(bool, trustServer);
    QFETCH(QString, password);
    QFETCH(QString, recipients);
    QFETCH(QString, reason);
    Installation inst;
    // Without trust, no CA file is given, so the server's certificate has nothing to be checked
    // against.
    Console con(inst, server == QLatin1String("test") ? server_->address() : server,
                trustServer ? server_->certificate() : QString(), password);
    child<QLineEdit>(con.c, "e_res")->setText(recipients);
    child<QPushButton>(con.c, "btn_otchet0")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!con.c->site().mailing().mailing(), 30000);
    const QString label = child<QLabel>(con.c, "Label13")->text();
    // "Не отправлено: " is 15 characters long, so a longer label has a reason after it.
    QVERIFY2(label.startsWith(QStringLiteral("Не отправлено: ")) && label.size() > 15, qPrintable(label));
    // In Russian on the label; the mail client's own words in its tooltip.
    QCOMPARE(label, QStringLiteral("Не отправлено: ") + reason);
    // The tooltip begins with the label text and a newline, and more text, the mail client's own,
    // follows.
    QVERIFY(child<QLabel>(con.c, "Label13")->toolTip().startsWith(label + QStringLiteral("\n")));
    QVERIFY(child<QLabel>(con.c, "Label13")->toolTip().size() > label.size() + 1);
    // It waits in the outbox, listed with the reason.
    QCOMPARE(child<QListWidget>(con.c, "lb_outbox")->count(), 1);
    // No clock is set here, so the report's name follows the installation's default day.
    QCOMPARE(child<QListWidget>(con.c, "lb_outbox")->item(0)->text(),
             QStringLiteral("12_12_2026_oper.csv\n") + reason);
    // No box on the screen, and the report stays on disk.
    QVERIFY(inst.dialogs.errors.isEmpty() && inst.dialogs.messages.isEmpty());
    QVERIFY(QFile::exists(inst.file(QStringLiteral("12_12_2026_oper.csv"))));
}

void MailTest::envelopeAddressesAreChecked_data() {
    QTest::addColumn<QString>("mailbox");
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<QString>("shown");  // the address the status label names
    // The server of this row takes the mailbox as its login, so only the envelope check stops it.
    const QString injected = QStringLiteral("rep@wash.test>\r\nRCPT TO:<evil@x.test");
    QTest::newRow("a command smuggled in through the mailbox")
        << injected << QStringLiteral("a@example.ru")
        << QStringLiteral("rep@wash.test>  RCPT TO:<evil@x.test");
    QTest::newRow("a mailbox without @")
        << QStringLiteral("gate.example.ru") << QStringLiteral("a@example.ru")
        << QStringLiteral("gate.example.ru");
    QTest::newRow("two @ in a recipient")
        << kLogin << QStringLiteral("a@example.ru; b@@example.ru") << QStringLiteral("b@@example.ru");
    QTest::newRow("a recipient with a line break")
        << kLogin << QStringLiteral("a@example.ru>\nRCPT TO:<evil@x.test")
        << QStringLiteral("a@example.ru> RCPT TO:<evil@x.test");
}

void MailTest::envelopeAddressesAreChecked() {
    QFETCH(QString, mailbox);
    QFETCH(QString, recipients);
    QFETCH(QString, shown);
    // A server of its own for each row, built with the mailbox as its login, so authentication
    // succeeds and only the address check can refuse.
    SmtpServer server(mailbox);
    QVERIFY2(server.port() > 0, "the test mail server did not start");
    Installation inst;
    Console con(inst, server.address(), server.certificate());
    child<QLineEdit>(con.c, "e_mail")->setText(mailbox);
    child<QLineEdit>(con.c, "e_res")->setText(recipients);
    child<QPushButton>(con.c, "btn_otchet0")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!con.c->site().mailing().mailing(), 30000);

    // The label may shorten a long address; its tooltip holds the whole text.
    const QString expected = QStringLiteral("Не отправлено: неверный адрес ") + shown;
    // Checked on the tooltip rather than the label, as the label may shorten a long address.
    QVERIFY2(child<QLabel>(con.c, "Label13")->toolTip().startsWith(expected),
             qPrintable(child<QLabel>(con.c, "Label13")->toolTip()));
    QVERIFY(inst.dialogs.errors.isEmpty() && inst.dialogs.messages.isEmpty());
    server.stop();
    // Zero messages means the refusal came before any mail was handed over.
    QCOMPARE(server.messages(), 0);  // the server took no message, so no smuggled recipient either
}

void MailTest::nonAsciiFileName() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("отчёт.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x;y\r\n");
    f.close();
    // Calls sendMail directly, without a console, so the attachment name and header handling are
    // checked on their own.
    Mail mail;
    mail.host = QStringLiteral("127.0.0.1");
    mail.port = server_->port();
    mail.caFile = server_->certificate();
    mail.user = kLogin;
    mail.password = kPassword;
    mail.recipients = {QStringLiteral("a@example.ru")};
    // A CRLF in the subject followed by a Bcc header, to check that a header value cannot start a
    // new header.
    mail.subject = QStringLiteral("Otchet 01.01.2026\r\nBcc: evil@example.ru");
    mail.date = QDateTime::currentDateTime();
    mail.attachments = {path};
    // Finds the first message number the shared server has not received yet; that will be this
    // send's number.
    int n = 1;
    while (server_->received(n))
        ++n;
    const MailResult result = sendMail(mail);
    QVERIFY2(result.sent, qPrintable(result.error));
    const QByteArray message = server_->message(n);
    // The non-ASCII file name is sent in the RFC 2231 form, charset UTF-8 and percent-encoded
    // bytes.
    QVERIFY(message.contains("filename*=UTF-8''%D0%BE%D1%82%D1%87%D1%91%D1%82.csv"));
    QCOMPARE(attachment(message), QByteArray("x;y\r\n"));
    // A line break in a header value cannot add a header of its own.
    QVERIFY(!message.contains("\r\nBcc:"));
}

void MailTest::recipientsAndServers() {
    // Both ";" and "," separate addresses, blanks are trimmed, empty entries are dropped and a
    // display name is left out.
    QCOMPARE(parseRecipients(QStringLiteral(" a@x.ru; b@x.ru ,, Имя <c@x.ru>")),
             (QStringList{QStringLiteral("a@x.ru"), QStringLiteral("b@x.ru"), QStringLiteral("c@x.ru")}));
    QString host;
    int port = 0;
    // An explicit port after ":" wins; without one the given default 465 is used, and an empty
    // server gives the default host "d".
    parseServer(QStringLiteral("mail.example.ru:2465"), QStringLiteral("d"), 465, &host, &port);
    QCOMPARE(host, QStringLiteral("mail.example.ru"));
    QCOMPARE(port, 2465);
    parseServer(QStringLiteral(" mail.example.ru "), QStringLiteral("d"), 465, &host, &port);
    QCOMPARE(host, QStringLiteral("mail.example.ru"));
    QCOMPARE(port, 465);
    parseServer(QString(), QStringLiteral("d"), 465, &host, &port);
    QCOMPARE(host, QStringLiteral("d"));
}

void MailTest::silentServerKeepsTheConsoleAnswering() {
    Installation inst;
    Console con(inst, server_->silentAddress(), server_->certificate());
    QWidget& console = *con.c;
    // Shown so that the console's event handling runs as it would for a user.
    console.show();
    child<QPushButton>(con.c, "btn_otchet0")->click();
    QCOMPARE(child<QLabel>(con.c, "Label13")->text(), QStringLiteral("Отправка…"));

    // A timer of the interface thread ticks every 20 ms while the server stays silent: the longest
    // gap between two ticks is how long a click or a repaint would have waited.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer probe;
    probe.setInterval(20);
    // Each tick records the time since the previous one, keeping the longest.
    QObject::connect(&probe, &QTimer::timeout, [&]() {
        longestGap = std::max(longestGap, sinceTick.restart());
        ++ticks;
    });
    sinceTick.start();
    probe.start();
    // Bounds the wait at 40 seconds in case mailing never ends.
    QDeadlineTimer deadline(40000);
    while (con.c->site().mailing().mailing() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    probe.stop();

    QVERIFY(!con.c->site().mailing().mailing());
    // More than 100 ticks at 20 ms means the probe ran for at least two seconds of the wait.
    QVERIFY2(ticks > 100, qPrintable(QString::number(ticks)));
    // A send on this thread would stop the ticks for the server's whole timeout (seconds); a loaded
    // machine delays a tick by tens or a few hundred milliseconds, so the bound lies between.
    QVERIFY2(longestGap < 1000, qPrintable(QStringLiteral("longest gap %1 ms").arg(longestGap)));
    QCOMPARE(child<QLabel>(con.c, "Label13")->text(),
             QStringLiteral("Не отправлено: сервер не ответил вовремя"));
    // The label stays inside its group box.
    const QRect box = child<QGroupBox>(con.c, "GroupBox5")->rect();
    QVERIFY(box.contains(child<QLabel>(con.c, "Label13")->geometry()));
    QVERIFY(child<QLabel>(con.c, "Label13")
                ->fontMetrics()
                .boundingRect(child<QLabel>(con.c, "Label13")->rect(), Qt::TextWordWrap,
                              child<QLabel>(con.c, "Label13")->text())
                .height() <= child<QLabel>(con.c, "Label13")->height());
}

void MailTest::outboxSendsOnceTheServerIsBack() {
    Installation inst;
    inst.clock.set(QDateTime(QDate(2019, 5, 15), QTime(8, 10)));
    // Port 1 refuses the connection, so the first send fails and the report goes to the outbox.
    Console con(inst, QStringLiteral("127.0.0.1:1"), server_->certificate());
    const int before = server_->messageCount();
    child<QPushButton>(con.c, "btn_otchet1")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!con.c->site().mailing().mailing(), 30000);
    QCOMPARE(child<QLabel>(con.c, "Label13")->text(), QStringLiteral("Не отправлено: сервер недоступен"));
    QCOMPARE(child<QListWidget>(con.c, "lb_outbox")->count(), 1);
    // The outbox is kept in a file in the installation folder, which is what lets it outlive the
    // restart below.
    QVERIFY(QFile::exists(inst.file(QStringLiteral("outbox.json"))));

    // Still down at the next try: it keeps waiting.
    con.c->site().mailing().retryOutbox();
    QTRY_VERIFY_WITH_TIMEOUT(!con.c->site().mailing().mailing(), 30000);
    QCOMPARE(child<QListWidget>(con.c, "lb_outbox")->count(), 1);

    // The server is back: the next try sends it, and no later try sends it again, also not after a
    // restart.
    inst.settings().write_setting(QStringLiteral("mail"), QStringLiteral("server"), server_->address());
    // The other gate's program in the same folder leaves the outbox to the one that tries it.
    auto otherGate = inst.start({QStringLiteral("in")});
    // The other gate's program tries first, yet the label of this console reads "Отправлено!" and
    // the server gets exactly one message.
    otherGate->site().mailing().retryOutbox();
    con.c->site().mailing().retryOutbox();
    con.c->site().mailing().retryOutbox();  // a try while it is on its way does not send it twice
    QTRY_VERIFY_WITH_TIMEOUT(!con.c->site().mailing().mailing(), 30000);
    // Gives a second send half a second to show up before the counts are compared.
    QTest::qWait(500);
    QVERIFY(!otherGate->site().mailing().mailing());
    QCOMPARE(child<QLabel>(con.c, "Label13")->text(), QStringLiteral("Отправлено!"));
    QCOMPARE(child<QListWidget>(con.c, "lb_outbox")->count(), 0);
    QCOMPARE(server_->messageCount(), before + 1);
    // The subject names 14 May, the day before the clock's date.
    QVERIFY(server_->message(before + 1).contains("Subject: Otchet 14.05.2019\r\n"));
    con.c->site().mailing().retryOutbox();
    QTRY_VERIFY_WITH_TIMEOUT(!con.c->site().mailing().mailing(), 30000);
    // The old program is destroyed before a new one starts on the same folder.
    con.program.reset();
    con.program = inst.start();  // start-up tries the outbox
    QTest::qWait(500);
    QVERIFY(!con.program->site().mailing().mailing());
    QCOMPARE(server_->messageCount(), before + 1);
}

QTEST_MAIN(MailTest)
#include "test_mail.moc"
