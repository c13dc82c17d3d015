#pragma once

// The tests' I/O board for barriers and vehicle loops: support/modbus_board.py (pymodbus's Modbus
// server) on 127.0.0.1 over TCP, or over RTU on one end of a pair of pseudo-terminals that socat joins.
// A test that uses it defines MODBUS_BOARD as the script's path and links Qt6::Network.

#include <sys/prctl.h>
#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <ctime>
#include <optional>

namespace lavena::test {

// One coil write the board accepted, as it logged it on arrival. A write of several coils (function
// 15) is one entry per coil, all with the same times.
struct CoilWrite {
    int unit = 0;
    int coil = 0;
    bool value = false;
    int function = 0;  // 5 or 15
    QDateTime at;      // the wall clock, to the millisecond
    double mono = 0;   // CLOCK_MONOTONIC in seconds, to the microsecond: see BoardSimulator::monotonicNow()
};

enum class BoardLink { Tcp, Rtu };
struct BoardSetup {
    BoardLink link = BoardLink::Tcp;
    QList<int> units{1};
    int coils = 8;
    int inputs = 8;
    int baud = 9600;
};

// The board and, for RTU, its cable, stopped again when the object goes, also when a test fails.
// Each unit of `units` has coils 0..coils-1 and discrete inputs 0..inputs-1, all off at start. A
// request to another unit gets no answer at all; a coil or input beyond the sizes, and any register,
// gets the exception reply ILLEGAL DATA ADDRESS.
class BoardSimulator {
public:
    using Link = BoardLink;
    using Setup = BoardSetup;

    // Starts the board (and socat for RTU) and waits until it answers: isReady() or error().
    explicit BoardSimulator(const Setup& setup = {}) : setup_(setup) {
        if (setup_.link == Link::Rtu && !startCable())
            return;
        startBoard();
    }
    ~BoardSimulator() {
        stop();
        if (cable_.state() != QProcess::NotRunning) {
            cable_.terminate();
            if (!cable_.waitForFinished(5000)) {
                cable_.kill();
                cable_.waitForFinished(5000);
            }
        }
        const QByteArray complaints = readFile(dir_.filePath(QStringLiteral("board.err")));
        if (!complaints.trimmed().isEmpty())
            qInfo("modbus_board.py said:\n%s", complaints.constData());
    }
    BoardSimulator(const BoardSimulator&) = delete;
    BoardSimulator& operator=(const BoardSimulator&) = delete;

    bool isReady() const { return ready_ && board_.state() == QProcess::Running; }
    // Why the board did not start, or why the last command to it failed.
    QString error() const { return error_; }

    // The board as lavena.ini names it: "tcp:127.0.0.1:PORT" or "rtu:PATH:9600:8N1".
    QString device() const {
        if (setup_.link == Link::Tcp)
            return QStringLiteral("tcp:127.0.0.1:%1").arg(port_);
        return QStringLiteral("rtu:%1:%2:8N1").arg(serialPort()).arg(setup_.baud);
    }
    int port() const { return port_; }  // Modbus TCP
    // The program's end of the RTU cable, a link to a pseudo-terminal.
    QString serialPort() const { return dir_.filePath(QStringLiteral("client")); }

    // A discrete input of a unit, as a vehicle loop sets it. False (and error()) when the board did
    // not take it: no such unit or input, or the board is paused or stopped.
    bool setInput(int unit, int index, bool on) {
        return command(QStringLiteral("set %1 %2 %3").arg(unit).arg(index).arg(on ? 1 : 0)) == "ok";
    }
    std::optional<bool> input(int unit, int index) {
        return bit(command(QStringLiteral("get-input %1 %2").arg(unit).arg(index)));
    }
    // A coil's current state on the board.
    std::optional<bool> coil(int unit, int index) {
        return bit(command(QStringLiteral("get-coil %1 %2").arg(unit).arg(index)));
    }

    // Every coil write so far, in order of arrival, across restarts.
    QList<CoilWrite> writes() const {
        QList<CoilWrite> all;
        for (const QByteArray& line : readFile(logPath()).split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.isEmpty())
                continue;  // the last line's end, or a line still being written
            all.append(
                {o.value(QLatin1String("unit")).toInt(), o.value(QLatin1String("coil")).toInt(),
                 o.value(QLatin1String("value")).toBool(), o.value(QLatin1String("fc")).toInt(),
                 QDateTime::fromMSecsSinceEpoch(qRound64(o.value(QLatin1String("t")).toDouble() * 1000)),
                 o.value(QLatin1String("mono")).toDouble()});
        }
        return all;
    }
    QList<CoilWrite> writes(int unit, int index) const {
        QList<CoilWrite> some;
        for (const CoilWrite& w : writes())
            if (w.unit == unit && w.coil == index)
                some.append(w);
        return some;
    }

    // The board falls silent (SIGSTOP) and wakes again (SIGCONT): what arrived meanwhile waits in the
    // socket or the terminal and is answered on resume(). They return once the board's state changed.
    bool pause() { return signalBoard(SIGSTOP, true); }
    bool resume() { return signalBoard(SIGCONT, false); }

    // The board is switched off (its coils are lost; the RTU cable stays plugged in) and on again, on
    // the same port or terminal, all coils and inputs off as at first.
    void stop() {
        control_.abort();
        if (board_.state() == QProcess::NotRunning)
            return;
        if (paused_)
            resume();
        board_.terminate();
        if (!board_.waitForFinished(10000)) {
            board_.kill();
            board_.waitForFinished(5000);
        }
    }
    bool restart() {
        stop();
        return startBoard();
    }

    // This process's CLOCK_MONOTONIC in seconds, the clock of CoilWrite::mono (and of QElapsedTimer).
    static double monotonicNow() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }

private:
    static constexpr int kStartMs = 30000;  // python and pymodbus load slowly on a busy machine
    static constexpr int kAnswerMs = 5000;

    QString logPath() const { return dir_.filePath(QStringLiteral("writes.jsonl")); }
    static QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool fail(const QString& what) {
        error_ = what;
        return false;
    }

    static QString why(const QProcess& process) {
        if (process.error() == QProcess::FailedToStart)
            return process.errorString();
        if (process.state() == QProcess::NotRunning)
            return QStringLiteral("it ended with status %1").arg(process.exitCode());
        return QStringLiteral("not a word from it in %1 s").arg(kStartMs / 1000);
    }

    // A test killed outright (a timeout of ctest's) leaves neither board nor cable behind: each is
    // killed with it, even a paused board, which a softer signal would not end.
    static void dieWithTheTest() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

    // socat's pseudo-terminals: DIR/board for the board, DIR/client for the program.
    bool startCable() {
        cable_.setProgram(QStringLiteral("socat"));
        cable_.setArguments(
            {QStringLiteral("-d"), QStringLiteral("-d"),
             QStringLiteral("pty,raw,echo=0,link=%1").arg(dir_.filePath(QStringLiteral("board"))),
             QStringLiteral("pty,raw,echo=0,link=%1").arg(serialPort())});
        cable_.setStandardOutputFile(QProcess::nullDevice());
        cable_.setReadChannel(QProcess::StandardError);
        cable_.setChildProcessModifier(dieWithTheTest);
        cable_.start();
        // With -d -d socat says when both terminals are made and it passes bytes between them.
        QByteArray said;
        QDeadlineTimer deadline(kStartMs);
        while (!said.contains("starting data transfer loop")) {
            if (cable_.state() == QProcess::NotRunning || deadline.hasExpired() ||
                !cable_.waitForReadyRead(int(deadline.remainingTime())))
                return fail(QStringLiteral("socat did not start: %1\n%2")
                                .arg(why(cable_), QString::fromLocal8Bit(said)));
            said += cable_.readAll();
        }
        return true;
    }

    bool startBoard() {
        QStringList args{QStringLiteral(MODBUS_BOARD)};
        if (setup_.link == Link::Tcp)
            args << QStringLiteral("--tcp") << QString::number(port_);
        else
            args << QStringLiteral("--rtu") << dir_.filePath(QStringLiteral("board"))
                 << QStringLiteral("--baud") << QString::number(setup_.baud);
        QStringList units;
        for (int unit : setup_.units)
            units << QString::number(unit);
        args << QStringLiteral("--units") << units.join(QLatin1Char(',')) << QStringLiteral("--coils")
             << QString::number(setup_.coils) << QStringLiteral("--inputs") << QString::number(setup_.inputs)
             << QStringLiteral("--log") << logPath();
        board_.setProgram(QStringLiteral("/usr/bin/python3"));
        board_.setArguments(args);
        board_.setStandardErrorFile(dir_.filePath(QStringLiteral("board.err")), QIODevice::Append);
        board_.setChildProcessModifier(dieWithTheTest);
        board_.start();
        ready_ = paused_ = false;
        // It prints "ready MODBUS CONTROL" once both ports listen.
        QDeadlineTimer deadline(kStartMs);
        while (!board_.canReadLine()) {
            if (board_.state() == QProcess::NotRunning || deadline.hasExpired() ||
                !board_.waitForReadyRead(int(deadline.remainingTime())))
                return fail(QStringLiteral("modbus_board.py did not start: %1\n%2")
                                .arg(why(board_), QString::fromLocal8Bit(
                                                      readFile(dir_.filePath(QStringLiteral("board.err"))))));
        }
        const QList<QByteArray> ready = board_.readLine().trimmed().split(' ');
        if (ready.size() != 3 || ready[0] != "ready")
            return fail(QStringLiteral("modbus_board.py said %1").arg(QString::fromLatin1(ready.join(' '))));
        if (setup_.link == Link::Tcp)
            port_ = ready[1].toInt();
        controlPort_ = quint16(ready[2].toUInt());
        ready_ = true;
        return true;
    }

    // One line to the board's control port, its answer without the line's end; empty and error()
    // when it did not answer.
    QByteArray command(const QString& line) {
        if (paused_ || board_.state() != QProcess::Running) {
            fail(QStringLiteral("the board is %1: cannot \"%2\"")
                     .arg(QLatin1String(paused_ ? "paused" : "stopped"), line));
            return {};
        }
        if (control_.state() != QAbstractSocket::ConnectedState) {
            control_.abort();
            control_.connectToHost(QStringLiteral("127.0.0.1"), controlPort_);
            if (!control_.waitForConnected(kAnswerMs)) {
                fail(QStringLiteral("board's control port: %1").arg(control_.errorString()));
                return {};
            }
        }
        control_.write(line.toUtf8() + '\n');
        QDeadlineTimer deadline(kAnswerMs);
        while (!control_.canReadLine()) {
            if (deadline.hasExpired() || !control_.waitForReadyRead(int(deadline.remainingTime()))) {
                fail(QStringLiteral("board did not answer \"%1\": %2").arg(line, control_.errorString()));
                control_.abort();
                return {};
            }
        }
        const QByteArray answer = control_.readLine().trimmed();
        if (answer.startsWith("error"))
            fail(QStringLiteral("board on \"%1\": %2").arg(line, QString::fromUtf8(answer)));
        return answer;
    }
    static std::optional<bool> bit(const QByteArray& answer) {
        if (answer == "1" || answer == "0")
            return answer == "1";
        return std::nullopt;
    }

    bool signalBoard(int sig, bool stopped) {
        const qint64 pid = board_.processId();
        if (pid <= 0 || ::kill(pid_t(pid), sig) != 0)
            return fail(QStringLiteral("the board is not running"));
        // A signal takes effect a moment later: wait until the kernel shows the process stopped or not.
        QDeadlineTimer deadline(kAnswerMs);
        while (isStopped(pid) != stopped) {
            if (deadline.hasExpired())
                return fail(
                    QStringLiteral("the board did not %1").arg(QLatin1String(stopped ? "stop" : "continue")));
            QThread::msleep(1);
        }
        paused_ = stopped;
        return true;
    }
    // The state letter of /proc/PID/stat, after the command's name in parentheses: T when stopped.
    static bool isStopped(qint64 pid) {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        return close >= 0 && stat.mid(close + 2, 1) == "T";
    }

    Setup setup_;
    QTemporaryDir dir_;
    QProcess cable_;
    QProcess board_;
    QTcpSocket control_;
    int port_ = 0;
    quint16 controlPort_ = 0;
    bool ready_ = false;
    bool paused_ = false;
    QString error_;
};

}  // namespace lavena::test
