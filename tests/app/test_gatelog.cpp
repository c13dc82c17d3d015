// What a day at the gate leaves in the log and in the data folder: lines for tickets, reports, mail
// and the clock that never carry a phone number or a password, and files that are not for every
// local user.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "gui/terminal/gate.h"
#include "io/log.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;
using lavena::test::Kiosk;

namespace {

const QString kPhone = QStringLiteral("89161234567");
const QString kPassword = QStringLiteral("Pa55-secret-word");

struct InDirectory {
    explicit InDirectory(const QString& dir) : previous(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~InDirectory() { QDir::setCurrent(previous); }
    QString previous;
};

QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QFileDevice::Permissions othersAndGroupWrite() {
    return QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther | QFileDevice::WriteGroup;
}

// A customer's request, number and print button at whichever gate the terminal serves.
void ticket(Kiosk& g) {
    g.touch(child<QPushButton>(g.t, "SCButton5"));
    g.digits(kPhone.mid(1));
    g.touch(child<QPushButton>(g.t, "SCButton12"));
    g.t->idleAfterTicket();
}

}  // namespace

class GateLogTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Log::close(); }
    void dayAtTheGate();
    void filesAreNotForEveryone();
};

void GateLogTest::dayAtTheGate() {
    Installation inst;
    InDirectory here(inst.dir());
    inst.settings().write_setting(QStringLiteral("mail"), QStringLiteral("server"),
                                  QStringLiteral("127.0.0.1:1"));
    const QString logPath = inst.file(QStringLiteral("lavena.log"));
    QVERIFY(Log::open(logPath, Log::kDefaultMaxBytes, false));

    Kiosk g(inst);
    child<QCheckBox>(g.console, "cb_print")->setChecked(true);
    g.openEntry();
    ticket(g);
    inst.clock.advance(600);
    child<QCheckBox>(g.console, "cb_print")->setChecked(false);
    g.openExit();
    ticket(g);
    child<QLineEdit>(g.console, "e_mail")->setText(QStringLiteral("gate@example.org"));
    child<QLineEdit>(g.console, "e_mail_password")->setText(kPassword);
    child<QLineEdit>(g.console, "e_res")->setText(QStringLiteral("owner@example.org"));
    child<QPushButton>(g.console, "btn_otchet0")->click();
    child<QPushButton>(g.console, "btn_synctime")->click();
    QTRY_VERIFY(!g.console->site().clockSync().asking());
    QTRY_VERIFY_WITH_TIMEOUT(!g.console->site().mailing().mailing(),
                             30000);  // the mail goes out in the background
    Log::close();

    const QString log = readAll(logPath);
    for (const QString& expected :
         {QStringLiteral("printed: entry ticket, visit 1, gate in"),
          QStringLiteral("not printed: exit ticket, visit 1, gate out: printing is switched off"),
          QStringLiteral("report written: ") +
              QDir(inst.dir()).filePath(QStringLiteral("12_12_2026_oper.csv")),
          QStringLiteral("mail not sent: \"Otchet 12.12.2026\": "),
          QStringLiteral("clock not set: no time server in tests")}) {
        QVERIFY2(log.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + log));
    }
    QVERIFY2(!log.contains(kPhone.mid(1)), qPrintable(log));
    QVERIFY2(!log.contains(kPassword), qPrintable(log));
    // The report itself does carry the phone: the log line stands for it.
    QVERIFY(readAll(inst.file(QStringLiteral("12_12_2026_oper.csv"))).contains(kPhone));
}

void GateLogTest::filesAreNotForEveryone() {
    Installation inst;
    InDirectory here(inst.dir());
    // A settings file someone made readable for all is closed again by the next write.
    QVERIFY(QFile::setPermissions(inst.settings().path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ReadGroup |
                                                              QFileDevice::ReadOther));
    Kiosk g(inst);
    child<QPushButton>(g.console, "btn_options")->click();
    child<QCheckBox>(g.console, "cb_print")->setChecked(true);
    g.openEntry();
    ticket(g);
    child<QPushButton>(g.console, "btn_otchet0")->click();
    QTRY_VERIFY(QFileInfo::exists(inst.file(QStringLiteral("12_12_2026_oper.csv"))));  // in the background

    struct Case {
        QString path;
        QFileDevice::Permissions forbidden;
    };
    const Case cases[] = {
        {inst.settings().path(), othersAndGroupWrite() | QFileDevice::ReadGroup},
        {inst.dbPath(), othersAndGroupWrite()},
        {inst.printer.written().value(0), othersAndGroupWrite()},
        {inst.file(QStringLiteral("12_12_2026_oper.csv")), othersAndGroupWrite()},
    };
    for (const Case& c : cases) {
        QVERIFY2(QFileInfo::exists(c.path), qPrintable(c.path));
        QVERIFY2(!(QFileInfo(c.path).permissions() & c.forbidden), qPrintable(c.path));
        QVERIFY2(QFileInfo(c.path).permissions() & QFileDevice::ReadOwner, qPrintable(c.path));
    }
}

QTEST_MAIN(GateLogTest)
#include "test_gatelog.moc"
