// Clock synchronisation against a Time Protocol server that the test runs on 127.0.0.1. The clock
// is never set: a recording setter stands in for it, and the clock helper is only given times it
// refuses.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QLabel>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include "io/clockstep.h"
#include "io/timeprotocol.h"
#include "support/fixture.h"
#include "support/rootrights.h"

using namespace lavena;
using lavena::test::child;
using lavena::test::Installation;

namespace {

// Answers one connection with fixed bytes after a delay, then stops.
class TimeServer {
public:
    // The address is zero-initialised, so the port is 0 and the system picks a free loopback port;
    // `getsockname` then reads which one it was. The backlog is 1 because the server only ever
    // takes a single client.
    TimeServer(QByteArray reply, int delayMs) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The thread accepts one client, waits for the delay, sends the reply unless it is empty,
        // and closes the connection. An empty reply therefore looks to the client like a
        // connection closed without data. `MSG_NOSIGNAL` stops a client that has already hung up
        // from raising SIGPIPE in the test process.
        thread_ = std::thread([this, reply, delayMs]() {
            const int client = ::accept(listener_, nullptr, nullptr);
            // `accept` fails when the destructor shuts the listener down before any client
            // connected. The thread then ends without sending anything.
            if (client < 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            if (!reply.isEmpty())
                (void)::send(client, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
            ::close(client);
        });
    }
    // The steps run in this order so that the join cannot wait forever on an `accept` that no
    // client will satisfy. The descriptor is closed only after the thread can no longer use it.
    ~TimeServer() {
        ::shutdown(listener_, SHUT_RDWR);  // ends a pending accept
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Writes the 32-bit count most significant byte first, as the Time Protocol sends it. For example,
// 0x01020304 becomes the bytes 01 02 03 04.
QByteArray bigEndian(quint32 v) {
    const char bytes[] = {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
    return QByteArray(bytes, 4);
}

}  // namespace

class ClockTest : public QObject {
    Q_OBJECT
private slots:
    void serverTime_data();
    void serverTime();
    void eraWrap();
    void clockButtonSetsUtc();
    void aPressWhileTheServerIsAskedIsKept();
    void timeKeepers_data();
    void timeKeepers();
    void aClockKeptByTheSystemIsLeftAlone();
    void clockSteps_data();
    void clockSteps();
    void theHelperRefuses_data();
    void theHelperRefuses();
    void theHelperRefusesOtherAccounts();
    void theProgramReadsTheHelpersAnswer_data();
    void theProgramReadsTheHelpersAnswer();
    void aRefusalIsShown_data();
    void aRefusalIsShown();
};

// In the "2.4 s" row the server waits 2400 ms before answering, and the result is expected to be
// one whole second later than the count itself. The "no reply in time" row expects the default
// limits to give up before the 2.7 s delay. A count of zero and a two-byte reply must both throw.
void ClockTest::serverTime_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QDateTime>("utc");  // invalid: an error is expected
    const QDateTime may15(QDate(2019, 5, 15), QTime(0, 0), Qt::UTC);
    QTest::newRow("prompt reply") << bigEndian(3766867200u) << 0 << may15;
    QTest::newRow("half of 2.4 s adds one second") << bigEndian(3766867200u) << 2400 << may15.addSecs(1);
    QTest::newRow("zero") << bigEndian(0) << 0 << QDateTime();
    QTest::newRow("short reply") << QByteArray("\x01\x02", 2) << 0 << QDateTime();
    QTest::newRow("no reply in time") << QByteArray() << 2700 << QDateTime();
}

void ClockTest::serverTime() {
    QFETCH(QByteArray, reply);
    QFETCH(int, delayMs);
    QFETCH(QDateTime, utc);
    TimeServer server(reply, delayMs);
    if (utc.isValid()) {
        // A generous reply limit here: this case checks the arithmetic of the delay, not the limit.
        QCOMPARE(fetchServerTime(QStringLiteral("127.0.0.1"), server.port(), 5000, 5000), utc);
    } else {
        QVERIFY_THROWS_EXCEPTION(TimeProtocolError,
                                 fetchServerTime(QStringLiteral("127.0.0.1"), server.port()));
    }
}

// 0xFFFFFFFF is the last second of the first era, 06:28:15. The count returns to 0 one second
// later, at 06:28:16, so a count of 100 reads as 06:28:16 + 100 s = 06:29:56.
void ClockTest::eraWrap() {
    QCOMPARE(timeProtocolToUtc(0xFFFFFFFFu), QDateTime(QDate(2036, 2, 7), QTime(6, 28, 15), Qt::UTC));
    // Past the wrap the count starts again: read as the next era, not as 1900.
    QCOMPARE(timeProtocolToUtc(100), QDateTime(QDate(2036, 2, 7), QTime(6, 29, 56), Qt::UTC));
}

// `fetchTime` is the real network fetch here. The inner scope keeps the server alive only for
// start-up's single synchronisation. Afterwards the setting points at port 1 on loopback, where
// the test expects nothing to answer.
void ClockTest::clockButtonSetsUtc() {
    Installation inst;
    inst.fetchTime = [](const QString& host, int port) { return fetchServerTime(host, port); };
    {
        TimeServer server(bigEndian(3766867200u), 0);
        inst.settings().write_setting(QStringLiteral("time"), QStringLiteral("server"),
                                      QStringLiteral("127.0.0.1:%1").arg(server.port()));
        auto program = inst.start();  // start-up synchronises once, asking in the background
        QTRY_COMPARE(inst.clockSetter.calls, 1);
        QCOMPARE(inst.clockSetter.lastSet, QDateTime(QDate(2019, 5, 15), QTime(0, 0), Qt::UTC));
        QVERIFY2(child<QLabel>(program->console(), "Label_clock")
                     ->text()
                     .startsWith(QStringLiteral("Часы установлены по 127.0.0.1")),
                 qPrintable(child<QLabel>(program->console(), "Label_clock")->text()));
    }
    // No server: nothing is set, nothing is shown, and the console starts normally.
    inst.settings().write_setting(QStringLiteral("time"), QStringLiteral("server"),
                                  QStringLiteral("127.0.0.1:1"));
    auto program = inst.start();
    // The press asks the unreachable server. Waiting until `asking()` is false before reading
    // `calls` ensures no background question can still end in a second setting.
    child<QPushButton>(program->console(), "btn_synctime")->click();
    QTRY_COMPARE(child<QLabel>(program->console(), "Label_clock")->text(),
                 QStringLiteral("Часы не установлены: сервер времени не ответил"));
    QTRY_VERIFY(!program->site().clockSync().asking());
    QCOMPARE(inst.clockSetter.calls, 1);
    QVERIFY(inst.dialogs.errors.isEmpty() && inst.dialogs.messages.isEmpty());
    QCOMPARE(child<QPushButton>(program->console(), "btn_synctime")->text(), QStringLiteral("Часы"));
    // The tariff setting still reads 1, the same as after a normal start.
    QCOMPARE(program->site().settings().selfServiceTariffId(), 1);
}

// A question blocks until the semaphore gives it a permit. The 30 s limit makes a stuck test throw
// instead of hanging. Hosts are recorded under the mutex because the questions run in the
// background.
void ClockTest::aPressWhileTheServerIsAskedIsKept() {
    // Start-up's question waits for a server that does not answer yet; staff meanwhile name another
    // server and press "Часы".
    Installation inst;
    QSemaphore answers;
    QMutex lock;
    QStringList asked;
    inst.fetchTime = [&](const QString& host, int) {
        {
            const QMutexLocker locked(&lock);
            asked << host;
        }
        if (!answers.tryAcquire(1, 30000))
            throw std::runtime_error("no answer");
        return QDateTime(QDate(2019, 5, 15), QTime(0, 0), Qt::UTC);
    };
    inst.settings().write_setting(QStringLiteral("time"), QStringLiteral("server"), QStringLiteral("first"));
    auto program = inst.start();
    // `start()` returns while start-up's question is still blocked, so a question is already
    // pending when staff press the button.
    QVERIFY(program->site().clockSync().asking());
    inst.settings().write_setting(QStringLiteral("time"), QStringLiteral("server"), QStringLiteral("second"));
    child<QPushButton>(program->console(), "btn_synctime")->click();
    // The label only says a question is already running, but the press itself is kept. It is asked
    // after the first question, using the server named at the time of the press.
    QCOMPARE(child<QLabel>(program->console(), "Label_clock")->text(),
             QStringLiteral("Запрос времени уже идёт…"));

    // Two permits let both the pending question and the kept one be answered. The setter then runs
    // twice, and the label names the second server.
    answers.release(2);
    QTRY_COMPARE(inst.clockSetter.calls, 2);
    QTRY_VERIFY(!program->site().clockSync().asking());
    const QMutexLocker locked(&lock);
    QCOMPARE(asked, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QVERIFY2(child<QLabel>(program->console(), "Label_clock")
                 ->text()
                 .startsWith(QStringLiteral("Часы установлены по second")),
             qPrintable(child<QLabel>(program->console(), "Label_clock")->text()));
}

// The kernel keeps only the first 15 characters of a process name. That is why "systemd-timesyn"
// must still be reported by its full name. `ntpdate` is a one-off command and does not count as
// keeping the clock.
void ClockTest::timeKeepers_data() {
    QTest::addColumn<QStringList>("processes");  // as /proc/<pid>/comm names them
    QTest::addColumn<QString>("keeper");         // empty: none
    const QString none;
    QTest::newRow("systemd's, name cut to 15")
        << QStringList{QStringLiteral("systemd"), QStringLiteral("systemd-timesyn")}
        << QStringLiteral("systemd-timesyncd");
    QTest::newRow("chrony") << QStringList{QStringLiteral("bash"), QStringLiteral("chronyd")}
                            << QStringLiteral("chronyd");
    QTest::newRow("ntpd") << QStringList{QStringLiteral("ntpd")} << QStringLiteral("ntpd");
    QTest::newRow("a one-off ntpdate keeps nothing") << QStringList{QStringLiteral("ntpdate")} << none;
    QTest::newRow("nothing of the kind")
        << QStringList{QStringLiteral("sshd"), QStringLiteral("Xorg")} << none;
    QTest::newRow("no processes") << QStringList{} << none;
}

void ClockTest::timeKeepers() {
    QFETCH(QStringList, processes);
    QFETCH(QString, keeper);
    // An empty expected string stands for no keeper, since a missing result is compared through
    // `value_or(QString())`.
    QCOMPARE(timeKeeperAmong(processes).value_or(QString()), keeper);
}

void ClockTest::aClockKeptByTheSystemIsLeftAlone() {
    // chronyd runs: no time server is asked, the clock is not set, staff read why.
    Installation inst;
    int asked = 0;
    inst.fetchTime = [&asked](const QString&, int) {
        ++asked;
        return QDateTime(QDate(2019, 5, 15), QTime(0, 0), Qt::UTC);
    };
    // The injected keeper makes the program treat the system as running chronyd, whatever actually
    // runs on the machine.
    inst.timeKeeper = [] { return std::optional<QString>(QStringLiteral("chronyd")); };
    auto program = inst.start();
    child<QPushButton>(program->console(), "btn_synctime")->click();
    QCOMPARE(asked, 0);
    QCOMPARE(inst.clockSetter.calls, 0);
    QCOMPARE(child<QLabel>(program->console(), "Label_clock")->text(),
             QStringLiteral("Часы ведёт система (chronyd)"));
}

// "Now" is fixed at 1800000000 so the verdicts do not depend on the real clock. A step of exactly
// 86400 s either way is accepted, and one second more is too far. Only plain unsigned decimal
// digits are read as a time. "0" is a time but lies too far away. A thirteen-digit number counts
// as not a time rather than as too far.
void ClockTest::clockSteps_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("verdict");  // ClockStepVerdict
    const long long now = 1800000000;
    const auto at = [](long long seconds) { return QString::number(seconds); };
    const int set = int(ClockStepVerdict::Set), notATime = int(ClockStepVerdict::NotATime),
              tooFar = int(ClockStepVerdict::TooFar);
    QTest::newRow("the system's own time") << at(now) << set;
    QTest::newRow("a day ahead") << at(now + 86400) << set;
    QTest::newRow("a day behind") << at(now - 86400) << set;
    QTest::newRow("a second more than a day ahead") << at(now + 86401) << tooFar;
    QTest::newRow("a second more than a day behind") << at(now - 86401) << tooFar;
    QTest::newRow("1970") << QStringLiteral("0") << tooFar;
    QTest::newRow("empty") << QString() << notATime;
    QTest::newRow("letters") << QStringLiteral("18000000x0") << notATime;
    QTest::newRow("signed") << QStringLiteral("+1800000000") << notATime;
    QTest::newRow("negative") << QStringLiteral("-5") << notATime;
    QTest::newRow("fraction") << QStringLiteral("1800000000.5") << notATime;
    QTest::newRow("a date") << QStringLiteral("2027-01-15T10:00:00") << notATime;
    QTest::newRow("thirteen digits") << QStringLiteral("1800000000000") << notATime;
}

void ClockTest::clockSteps() {
    QFETCH(QString, argument);
    QFETCH(int, verdict);
    const ClockStep step = judgeClockStep(argument.toStdString(), 1800000000);
    QCOMPARE(int(step.verdict), verdict);
    // A reason is given exactly when the step is refused.
    QCOMPARE(step.reason.empty(), verdict == int(ClockStepVerdict::Set));
    // The parsed seconds are only compared when the argument is a number, where they must equal
    // its integer value.
    if (verdict != int(ClockStepVerdict::NotATime))
        QCOMPARE(step.seconds, argument.toLongLong());
}

// These rows run the real helper built as `LAVENA_SETTIME`, and every one is refused, so the clock
// stays untouched. The helper must be given exactly one argument. The two-day offsets sit well
// past the one-day limit, so the few seconds between building the rows and running the helper
// cannot change a verdict.
void ClockTest::theHelperRefuses_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QTest::newRow("nothing") << QStringList{} << kClockHelperNotATime;
    QTest::newRow("two times") << QStringList{QString::number(now), QString::number(now)}
                               << kClockHelperNotATime;
    QTest::newRow("not a time") << QStringList{QStringLiteral("soon")} << kClockHelperNotATime;
    QTest::newRow("two days ahead") << QStringList{QString::number(now + 2 * 86400)} << kClockHelperTooFar;
    QTest::newRow("two days behind") << QStringList{QString::number(now - 2 * 86400)} << kClockHelperTooFar;
}

void ClockTest::theHelperRefuses() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QProcess helper;
    helper.start(QStringLiteral(LAVENA_SETTIME), arguments);
    QVERIFY(helper.waitForFinished(10000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), exitCode);
    // Every refusal is explained on standard error behind the helper's "lavena-settime: " prefix.
    QVERIFY(helper.readAllStandardError().startsWith("lavena-settime: "));
}

// `setpriv` runs the helper as uid and gid 65534 with no supplementary groups, so it is outside
// the group as well. If it fails with "Permission denied" but without the helper's prefix, the
// helper was never reached and the case is skipped. Otherwise the helper must refuse by itself
// with `kClockHelperNotAllowed`.
void ClockTest::theHelperRefusesOtherAccounts() {
    // A member of the group lavena (staff) may run it, but only the account lavena may use it.
    if (geteuid() != 0)
        QSKIP("needs root to run the helper as another account");
    QProcess helper;
    helper.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                             QStringLiteral("--clear-groups"), QStringLiteral(LAVENA_SETTIME),
                                             QString::number(QDateTime::currentSecsSinceEpoch())});
    QVERIFY(helper.waitForFinished(10000));
    const QByteArray said = helper.readAllStandardError();
    if (said.contains("Permission denied") && !said.startsWith("lavena-settime: "))
        QSKIP("the build folder is not open to other accounts");
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), kClockHelperNotAllowed);
    QVERIFY2(said.startsWith("lavena-settime: Permission denied"), said.constData());
}

// Each row pairs an exit code and its standard-error text with the `ClockSetting` the program
// should return. `refusal` only has to appear somewhere inside what `lastRefusal()` keeps. When
// the helper says nothing, the kept text names the exit code instead.
void ClockTest::theProgramReadsTheHelpersAnswer_data() {
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("says");
    QTest::addColumn<int>("setting");
    QTest::addColumn<QString>("refusal");  // part of what the program keeps of it
    QTest::newRow("set") << kClockHelperSet << QByteArray() << int(ClockSetting::Set) << QString();
    QTest::newRow("too far") << kClockHelperTooFar << QByteArray("lavena-settime: more than a day off")
                             << int(ClockSetting::TooFar) << QStringLiteral("more than a day off");
    QTest::newRow("not allowed") << kClockHelperNotAllowed << QByteArray("lavena-settime: Permission denied")
                                 << int(ClockSetting::Refused) << QStringLiteral("Permission denied");
    QTest::newRow("not a time, silent") << kClockHelperNotATime << QByteArray() << int(ClockSetting::Refused)
                                        << QStringLiteral("ended with %1").arg(kClockHelperNotATime);
}

void ClockTest::theProgramReadsTheHelpersAnswer() {
    // What the program makes of each of the helper's exit codes, with a stand-in helper that only
    // answers: the program asks it only when it may not set the clock itself, so the check runs
    // with an ordinary user's rights, and the machine's clock is never set.
    QFETCH(int, exitCode);
    QFETCH(QByteArray, says);
    QFETCH(int, setting);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    // The directory and the script both get read and execute rights for every account, so the
    // helper can still be run once root rights are given up.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString helper = dir.filePath(QStringLiteral("lavena-settime"));
    QFile script(helper);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script prints `says` inside single quotes, so the row texts must not contain a single
    // quote.
    script.write("#!/bin/sh\nprintf '%s' '" + says + "' >&2\nexit " + QByteArray::number(exitCode) + "\n");
    script.close();
    QVERIFY(::chmod(QFile::encodeName(helper).constData(), 0755) == 0);
    // The block gives root rights back when it ends, including on the skip's return, and before
    // any comparison runs.
    ClockSetting got = ClockSetting::Set;
    QString kept;
    {
        const test::WithoutRootRights rights;
        if (::geteuid() == 0)
            QSKIP("could not give up root's right to set the clock");
        SystemClockSetter setter(helper);
        got = setter.setUtc(QDateTime::currentDateTimeUtc());
        kept = setter.lastRefusal();
    }
    QCOMPARE(int(got), setting);
    QVERIFY2(kept.contains(refusal), qPrintable(kept));
}

// `%1` stands for the server's time as shown in local time, so it is filled in only after the
// program has run.
void ClockTest::aRefusalIsShown_data() {
    QTest::addColumn<int>("answer");  // ClockSetting
    QTest::addColumn<QString>("shown");
    QTest::newRow("too far") << int(ClockSetting::TooFar)
                             << QStringLiteral(
                                    "Часы не установлены: время сервера 127.0.0.1 (%1) отличается "
                                    "от часов компьютера больше чем на сутки");
    QTest::newRow("refused") << int(ClockSetting::Refused)
                             << QStringLiteral(
                                    "Часы не установлены: система не разрешает программе менять время");
}

void ClockTest::aRefusalIsShown() {
    QFETCH(int, answer);
    QFETCH(QString, shown);
    const QDateTime served(QDate(2019, 5, 15), QTime(0, 0), Qt::UTC);
    Installation inst;
    inst.fetchTime = [served](const QString&, int) { return served; };
    inst.clockSetter.answer = ClockSetting(answer);
    inst.settings().write_setting(QStringLiteral("time"), QStringLiteral("server"),
                                  QStringLiteral("127.0.0.1"));
    auto program = inst.start();
    // The clock is set by start-up's background question, so the test waits until the setter has
    // been called once.
    QTRY_COMPARE(inst.clockSetter.calls, 1);  // asked in the background
    if (shown.contains(QStringLiteral("%1")))
        shown = shown.arg(served.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    QCOMPARE(child<QLabel>(program->console(), "Label_clock")->text(), shown);
}

QTEST_MAIN(ClockTest)
#include "test_clock.moc"
