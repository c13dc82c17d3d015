#include "app/lifecycle.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "io/log.h"
#include "io/wholefile.h"

namespace lavena {

RunMark::RunMark(const QString& folder, const QString& gate)
    : path_(QDir(folder).filePath(gate.isEmpty() ? QStringLiteral(".lavena-console.running")
                                                 : QStringLiteral(".lavena-%1.running").arg(gate))) {}

std::optional<qint64> RunMark::set() {
    std::optional<qint64> left;
    QFile old(path_);
    if (old.open(QIODevice::ReadOnly)) {
        bool number = false;
        const qint64 pid = old.readAll().trimmed().toLongLong(&number);
        left = number ? pid : 0;
    }
    try {
        WholeFile mark(path_, WholeFile::GroupReads);
        mark.device().write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
        mark.commit();
    } catch (const std::exception& e) {
        // Without the mark the next start cannot tell a crash; the program runs all the same.
        Log::line(QStringLiteral("run mark not written: ") + QString::fromUtf8(e.what()));
    }
    return left;
}

void RunMark::clear() {
    QFile::remove(path_);
}

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

QString signalName(int number) {
    switch (number) {
        case SIGTERM:
            return QStringLiteral("SIGTERM");
        case SIGINT:
            return QStringLiteral("SIGINT");
        case SIGHUP:
            return QStringLiteral("SIGHUP");
        default:
            return QString::number(number);
    }
}

}  // namespace

SignalStop::SignalStop(QCoreApplication& app) : QObject(&app) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log::line(QStringLiteral("stop by signal not watched: ") +
                  QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { stop(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

SignalStop::~SignalStop() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
    for (int& fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalStop::stop() {
    char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1) {
        Log::line(QStringLiteral("stopping: signal %1").arg(signalName(static_cast<unsigned char>(byte))));
    }
    // Every event loop ends, a box's too: quit() would first ask the windows to close, which an
    // open box refuses, and the program would stay. A box of the start-up runs before the main
    // loop, which would begin afresh: stopped() tells the main routine not to begin it.
    stopped_ = true;
    QCoreApplication::exit(0);
}

std::optional<QString> unreadableSettings(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Not there at all: a first start makes it. A link into a folder this account may not enter
    // (the package's /etc/lavena) is not "not there".
    if (errno == ENOENT)
        return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace lavena
