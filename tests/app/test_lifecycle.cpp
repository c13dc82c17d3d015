// A program's start and stop as the log tells them: a stop asked for by a signal, a start after a run
// that did not stop, a settings file this account may not read.

#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "app/lifecycle.h"
#include "io/log.h"
#include "support/rootrights.h"

using namespace lavena;

namespace {

QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

class LifecycleTest : public QObject {
    Q_OBJECT
private slots:
    void aSignalEndsTheEventLoopAndIsLogged_data();
    void aSignalEndsTheEventLoopAndIsLogged();
    void aSignalEndsItWhileABoxIsOpen();
    void aSignalDuringAStartUpBoxIsKept();
    void aMarkLeftBehindTellsOfAnUncleanStop();
    void settingsThisAccountMayNotRead();
};

void LifecycleTest::aSignalEndsTheEventLoopAndIsLogged_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("unit stopped") << int(SIGTERM) << QStringLiteral("SIGTERM");
    QTest::newRow("session ended") << int(SIGHUP) << QStringLiteral("SIGHUP");
    QTest::newRow("Ctrl+C") << int(SIGINT) << QStringLiteral("SIGINT");
}

void LifecycleTest::aSignalEndsTheEventLoopAndIsLogged() {
    QFETCH(int, number);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("lavena.log"));
    Log::open(log, Log::kDefaultMaxBytes, false);
    {
        SignalStop stop(*QCoreApplication::instance());
        QTimer::singleShot(0, [number] { ::raise(number); });
        QTimer net;  // no hang when the signal is not heard
        net.setSingleShot(true);
        QObject::connect(&net, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        net.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
    }
    Log::close();
    QVERIFY2(readAll(log).contains(QStringLiteral("stopping: signal ") + name), qPrintable(readAll(log)));
}

void LifecycleTest::aSignalEndsItWhileABoxIsOpen() {
    // The unit stopped (a shutdown) while an error box waits for staff: the program ends all the same.
    SignalStop stop(*QCoreApplication::instance());
    bool boxReturned = false;
    QTimer::singleShot(0, [&boxReturned] {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("lavena"), QStringLiteral("Ошибка"), QMessageBox::Ok);
        QTimer::singleShot(100, [] { ::raise(SIGTERM); });
        box.exec();
        boxReturned = true;
    });
    QTimer net;  // no hang when the signal is not heard
    net.setSingleShot(true);
    QObject::connect(&net, &QTimer::timeout, [] {
        QApplication::closeAllWindows();
        QCoreApplication::exit(99);
    });
    net.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(boxReturned);
    QVERIFY(stop.stopped());
}

void LifecycleTest::aSignalDuringAStartUpBoxIsKept() {
    // A box of the start-up, before the main loop begins: the signal ends the box, and the main
    // routine learns not to begin its loop.
    SignalStop stop(*QCoreApplication::instance());
    QVERIFY(!stop.stopped());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("lavena"), QStringLiteral("Ошибка"), QMessageBox::Ok);
    QTimer::singleShot(100, [] { ::raise(SIGTERM); });
    QTimer net;
    net.setSingleShot(true);
    QObject::connect(&net, &QTimer::timeout, &box, &QMessageBox::reject);
    net.start(5000);
    QElapsedTimer waited;
    waited.start();
    box.exec();
    QVERIFY(waited.elapsed() < 4000);
    QVERIFY(stop.stopped());
}

void LifecycleTest::aMarkLeftBehindTellsOfAnUncleanStop() {
    QTemporaryDir dir;
    RunMark first(dir.path(), QStringLiteral("in"));
    QCOMPARE(first.set(), std::nullopt);  // a first start
    QVERIFY(QFile::exists(first.path()));
    // The run is killed: its mark stays, and the next start of the same gate finds it.
    RunMark next(dir.path(), QStringLiteral("in"));
    QCOMPARE(next.set(), std::optional<qint64>(QCoreApplication::applicationPid()));
    // The other gate's program in the same folder has a mark of its own.
    RunMark other(dir.path(), QStringLiteral("out"));
    QCOMPARE(other.set(), std::nullopt);
    next.clear();
    QVERIFY(!QFile::exists(next.path()));
    RunMark after(dir.path(), QStringLiteral("in"));
    QCOMPARE(after.set(), std::nullopt);  // a clean stop leaves nothing to tell
}

void LifecycleTest::settingsThisAccountMayNotRead() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lavena.ini"));
    QCOMPARE(unreadableSettings(path), std::nullopt);  // none yet: a first start makes it
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(unreadableSettings(path), std::nullopt);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
    // The package's layout: lavena.ini beside the program links into a folder of the gate's user.
    QTemporaryDir other;
    const QString link = other.filePath(QStringLiteral("lavena.ini"));
    QVERIFY(QFile::link(path, link));
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0700) == 0);
    // Read by another account (run as root, as CI is, the check drops to an ordinary user's rights).
    if (::geteuid() != 0)
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
    QVERIFY(::chmod(QFile::encodeName(other.path()).constData(), 0755) == 0);
    std::optional<QString> direct, throughLink;
    {
        const test::WithoutRootRights rights;
        direct = unreadableSettings(path);
        throughLink = unreadableSettings(link);
    }
    QVERIFY(direct.has_value() && !direct->isEmpty());
    QVERIFY2(throughLink.has_value() && !throughLink->isEmpty(), "a link into a closed folder is not 'not there'");
}

QTEST_MAIN(LifecycleTest)
#include "test_lifecycle.moc"
