/*
 * Keeps what the page's own process says of itself (pid, port, why it does not serve) in a small
 * key=value text file in the data folder. writePageState replaces the file whole, and
 * readPageState parses it back. readPageState returns the state only while that pid still names a
 * running process, so a file left by a process that has ended reads as none.
 */
#include "web/pagestate.h"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <cerrno>

#include "io/log.h"
#include "io/wholefile.h"

namespace lavena {

QString pageStatePath(const QString& dataFolder) {
    return QDir(dataFolder).absoluteFilePath(QStringLiteral("lavena-web.state"));
}

void writePageState(const QString& dataFolder, const PageState& state) {
    // Newlines in the reason become spaces because each line of the file carries exactly one key;
    // a reason spanning lines would split into a line that the reader treats as no key at all.
    const QString text = QStringLiteral("pid=%1\nport=%2\nwhy=%3\n")
                             .arg(state.pid)
                             .arg(state.port)
                             .arg(QString(state.why).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    try {
        WholeFile::write(pageStatePath(dataFolder), text.toUtf8(), WholeFile::GroupReads);
    } catch (const std::exception& e) {
        Log::line(QStringLiteral("web: state not written: ") + QString::fromUtf8(e.what()));
    }
}

std::optional<PageState> readPageState(const QString& dataFolder) {
    QFile file(pageStatePath(dataFolder));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    PageState state;
    // Only the first 64 KiB is read. Keys other than pid, port and why are skipped, and a key that
    // is absent keeps its default, so a file without a pid line reads as none below.
    for (const QByteArray& line : file.read(64 * 1024).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        const QByteArray key = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1));
        if (key == "pid")
            state.pid = value.toLongLong();
        else if (key == "port")
            state.port = value.toInt();
        else if (key == "why")
            state.why = value;
    }
    // A process of another account answers EPERM: it runs all the same.
    if (state.pid <= 0 || (::kill(pid_t(state.pid), 0) != 0 && errno != EPERM))
        return std::nullopt;
    return state;
}

}  // namespace lavena
