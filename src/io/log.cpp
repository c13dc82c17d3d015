/*
 * Holds one process-wide log sink behind a mutex. open() sets the path, the size limit and the
 * standard-error flag, and opens the file for appending. line() stamps and cleans each text,
 * rotates the file when it would pass the limit, and writes the line to the file, to standard
 * error or to both. Until open() runs, line() returns at once.
 */
#include "io/log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <mutex>

#include "io/filemodes.h"

namespace lavena {

namespace {

// The curl worker and Qt's message handler may write from other threads.
std::mutex gMutex;

struct Sink {
    QString path;
    qint64 maxBytes = Log::kDefaultMaxBytes;
    bool toStderr = false;
    QFile file;
};

Sink& sink() {
    static Sink s;
    return s;
}

bool openFile(Sink& s) {
    s.file.setFileName(s.path);
    // Checked before opening, because the append open creates the file; restrictToGroup runs only
    // on a file this open brought into being.
    const bool fresh = !QFileInfo::exists(s.path);
    if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    if (fresh)
        restrictToGroup(s.path);
    return true;
}

void rotate(Sink& s) {
    s.file.close();
    const QString older = s.path + QStringLiteral(".1");
    QFile::remove(older);
    QFile::rename(s.path, older);
    // If reopening fails the file stays closed, and line() then skips the file write and keeps
    // only standard error.
    openFile(s);
}

}  // namespace

bool Log::open(const QString& path, qint64 maxBytes, bool toStderr) {
    std::lock_guard lock(gMutex);
    Sink& s = sink();
    s.file.close();
    s.path = path;
    s.maxBytes = maxBytes;
    s.toStderr = toStderr;
    return path.isEmpty() ? false : openFile(s);
}

void Log::close() {
    std::lock_guard lock(gMutex);
    Sink& s = sink();
    s.file.close();
    s.path.clear();
    s.toStderr = false;
}

QString Log::clean(const QString& text) {
    static const QRegularExpression longDigits(QStringLiteral("\\d{10,}"));
    QString t = text;
    t.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    t.replace(longDigits, QStringLiteral("***"));
    return t;
}

void Log::line(const QString& text) {
    std::lock_guard lock(gMutex);
    Sink& s = sink();
    if (!s.toStderr && !s.file.isOpen())
        return;
    const QByteArray bytes = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                              clean(text) + QLatin1Char('\n'))
                                 .toUtf8();
    if (s.file.isOpen()) {
        // An empty file is never rotated, so a single line longer than maxBytes still lands in a
        // fresh file. With maxBytes 100, a 90-byte file and a 20-byte line, 110 > 100 rotates
        // first.
        if (s.file.size() > 0 && s.file.size() + bytes.size() > s.maxBytes)
            rotate(s);
        if (s.file.isOpen()) {
            s.file.write(bytes);
            s.file.flush();
        }
    }
    if (s.toStderr) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
}

}  // namespace lavena
