// Alerts by mail, end to end: the printer of the tests' own print server stopped and started again,
// a database server that does not answer while the mail server is away too, a restart after an
// unclean stop. The mails go to the tests' own mail server; the clock is the test's, moved on by hand.

#include <QCheckBox>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "gui/console/console.h"
#include "io/outbox.h"
#include "io/printqueue.h"
#include "support/fixture.h"
#include "support/smtpserver.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;
using lavena::test::SmtpServer;

namespace {

// Runs a CUPS command on the tests' queue ("cupsdisable", "cupsenable").
void cups(const QString& command) {
    QCOMPARE(QProcess::execute(command, {qEnvironmentVariable("CUPS_TEST_QUEUE")}), 0);
}

// The mail account of the installation, in its settings file before the program starts.
void setUpMail(Installation& inst, const QString& server, const QString& cafile) {
    SettingsFile s = inst.settings();
    s.write_setting(QStringLiteral("mail"), QStringLiteral("server"), server);
    s.write_setting(QStringLiteral("mail"), QStringLiteral("cafile"), cafile);
    s.write_setting(QStringLiteral("mail"), QStringLiteral("mail"), SmtpServer::kLogin);
    s.write_setting(QStringLiteral("mail"), QStringLiteral("password"), SmtpServer::kPassword);
    s.write_setting(QStringLiteral("mail"), QStringLiteral("res"), QStringLiteral("owner@example.ru"));
}

// A header's text with its RFC 2047 words decoded.
QString decodedHeader(const QByteArray& message, const QByteArray& name) {
    const qsizetype at = message.indexOf("\r\n" + name + ": ");
    if (at < 0)
        return {};
    const qsizetype start = at + name.size() + 4;
    const QString raw = QString::fromLatin1(message.mid(start, message.indexOf("\r\n", start) - start));
    QString text;
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([^?]*)\\?="));
    qsizetype plainFrom = 0;
    for (const QRegularExpressionMatch& m : word.globalMatch(raw)) {
        text += raw.mid(plainFrom, m.capturedStart() - plainFrom).remove(QLatin1Char(' '));
        text += QString::fromUtf8(QByteArray::fromBase64(m.captured(1).toLatin1()));
        plainFrom = m.capturedEnd();
    }
    return plainFrom == 0 ? raw : text + raw.mid(plainFrom);
}

// The text part of a message, decoded.
QString bodyOf(const QByteArray& message) {
    return QString::fromUtf8(lavena::test::mimePart(message, "text/plain"));
}

// The program's working folder is the installation's, where alerts and the outbox are kept.
struct InFolder {
    explicit InFolder(const QString& dir) : previous(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~InFolder() { QDir::setCurrent(previous); }
    QString previous;
};

}  // namespace

class AlertMailTest : public QObject {
    Q_OBJECT
private slots:
    void printerStoppedTooLongAndReadyAgain();
    void serverAwayWhileMailIsAwayToo();
    void restartAfterUncleanStop_data();
    void restartAfterUncleanStop();
};

void AlertMailTest::printerStoppedTooLongAndReadyAgain() {
    SmtpServer mail;
    QVERIFY(mail.port() > 0);
    Installation inst;
    InFolder folder(inst.dir());
    setUpMail(inst, mail.address(), mail.certificate());
    CupsPrintQueue queue;
    inst.printQueue = &queue;
    auto program = inst.start();
    OperatorConsole* console = program->console();
    child<QCheckBox>(console, "cb_print")->setChecked(true);

    cups(QStringLiteral("cupsdisable"));
    console->site().alerts().watch();
    inst.clock.advance(119);
    console->site().alerts().watch();
    QTest::qWait(300);
    QCOMPARE(mail.messages(), 0);  // not yet two minutes
    inst.clock.advance(1);
    console->site().alerts().watch();
    QTRY_COMPARE_WITH_TIMEOUT(mail.messages(), 1, 20000);
    QCOMPARE(decodedHeader(mail.message(1), "Subject"),
             QStringLiteral("Тревога: принтер: Принтер остановлен"));
    QVERIFY2(bodyOf(mail.message(1)).contains(QStringLiteral("Принтер не готов с 12.12.2026 10:00")),
             qPrintable(bodyOf(mail.message(1))));
    QCOMPARE(mail.envelope(1).value(QStringLiteral("to")).toArray().first().toString(),
             QStringLiteral("owner@example.ru"));
    // Still stopped: no second alert.
    inst.clock.advance(600);
    console->site().alerts().watch();

    cups(QStringLiteral("cupsenable"));
    inst.clock.advance(30);
    console->site().alerts().watch();
    QTRY_COMPARE_WITH_TIMEOUT(mail.messages(), 2, 20000);
    QCOMPARE(decodedHeader(mail.message(2), "Subject"), QStringLiteral("Снова в порядке: принтер готов"));
    console->site().alerts().watch();
    QTest::qWait(500);
    QCOMPARE(mail.messages(), 2);
    // Nothing of it in the report's status line; both alerts kept as sent.
    const Outbox outbox(inst.file(Outbox::fileName()));
    QVERIFY(outbox.waiting().isEmpty());
    QCOMPARE(QDir(inst.dir()).entryList({QStringLiteral("alert-*-printer.txt")}).size(), 2);
}

void AlertMailTest::serverAwayWhileMailIsAwayToo() {
    Installation inst;
    InFolder folder(inst.dir());
    // Neither the database server nor the mail server takes connections.
    inst.settings().write_setting(QStringLiteral("db"), QStringLiteral("server"),
                                  QStringLiteral("127.0.0.1:1"));
    setUpMail(inst, QStringLiteral("127.0.0.1:1"), QString());
    auto program = inst.start();
    OperatorConsole* console = program->console();
    console->site().alerts().watch();
    inst.clock.advance(60);
    console->site().alerts().watch();
    const Outbox outbox(inst.file(Outbox::fileName()));
    QTRY_COMPARE_WITH_TIMEOUT(outbox.waiting().size(), 1, 20000);
    const OutboxEntry waiting = outbox.waiting().first();
    QCOMPARE(waiting.subject, QStringLiteral("Тревога: сервер базы данных не отвечает"));
    QVERIFY(QFileInfo(waiting.file).fileName().endsWith(QLatin1String("-server.txt")));
    // Not told again while it lasts.
    inst.clock.advance(600);
    console->site().alerts().watch();

    // The mail server is back: the alert goes out once.
    SmtpServer mail;
    inst.settings().write_setting(QStringLiteral("mail"), QStringLiteral("server"), mail.address());
    inst.settings().write_setting(QStringLiteral("mail"), QStringLiteral("cafile"), mail.certificate());
    console->site().mailing().retryOutbox();
    QTRY_COMPARE_WITH_TIMEOUT(mail.messages(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(outbox.waiting().isEmpty(), 5000);
    QVERIFY(bodyOf(mail.message(1)).contains(QStringLiteral("Сервер базы данных 127.0.0.1:1 не отвечает")));
    console->site().mailing().retryOutbox();
    console->site().alerts().watch();
    QTest::qWait(500);
    QCOMPARE(mail.messages(), 1);
}

void AlertMailTest::restartAfterUncleanStop_data() {
    QTest::addColumn<QString>("onoff");  // [alerts] onoff; empty: not set
    QTest::addColumn<int>("mails");
    QTest::newRow("on by default") << QString() << 1;
    QTest::newRow("switched off") << QStringLiteral("0") << 0;
}

void AlertMailTest::restartAfterUncleanStop() {
    QFETCH(QString, onoff);
    QFETCH(int, mails);
    SmtpServer mail;
    Installation inst;
    InFolder folder(inst.dir());
    setUpMail(inst, mail.address(), mail.certificate());
    if (!onoff.isEmpty())
        inst.settings().write_setting(QStringLiteral("alerts"), QStringLiteral("onoff"), onoff);
    inst.startedAfterUncleanStop = true;
    auto program = inst.start({QStringLiteral("out")});
    if (mails == 0) {
        QTest::qWait(1000);
        QCOMPARE(mail.messages(), 0);
        QVERIFY(QDir(inst.dir()).entryList({QStringLiteral("alert-*")}).isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(mail.messages(), 1, 20000);
    QCOMPARE(decodedHeader(mail.message(1), "Subject"),
             QStringLiteral("Тревога: программа запущена заново после сбоя (выезд)"));
}

QTEST_MAIN(AlertMailTest)
#include "test_alert_mail.moc"
