#include "io/wholefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lavena {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// What failed, for a file whose old version is kept.
FileWriteError notWritten(const QString& path, const QString& why) {
    return FileWriteError(
        (why.isEmpty() ? QStringLiteral("Не удалось записать %1; прежний файл сохранён").arg(path)
                       : QStringLiteral("Не удалось записать %1: %2; прежний файл сохранён").arg(path, why))
            .toStdString());
}

// Syncs a folder, so that a rename in it survives a power cut.
bool syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

QString fileBehindLinks(const QString& path) {
    QFileInfo info(path);
    for (int hop = 0; hop < 8 && info.isSymLink(); ++hop)
        info = QFileInfo(info.symLinkTarget());
    return info.absoluteFilePath();
}

// A link (lavena.ini pointing into the settings folder) is written through, never replaced by a
// file of its own.
WholeFile::WholeFile(const QString& path, Mode mode) : path_(fileBehindLinks(path)) {
    const QFileInfo info(path_);
    // A name of its own beside the file: the rename stays within one file system.
    for (int attempt = 0; attempt < 100 && !temporary_; ++attempt) {
        const QString name =
            info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".") +
            QString::number(QRandomGenerator::global()->generate() % 1000000u) + QStringLiteral(".tmp");
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              mode == OwnerOnly ? 0600 : 0640);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw notWritten(path_, systemError(errno));
        }
        // The mode asked for, whatever the process's umask took away or left.
        ::fchmod(fd, mode == OwnerOnly ? 0600 : 0640);
        auto file = std::make_unique<QFile>(name);
        if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            ::unlink(QFile::encodeName(name).constData());
            throw notWritten(path_, file->errorString());
        }
        temporary_ = std::move(file);
        temporaryPath_ = name;  // a file opened by its handle forgets its name
    }
    if (!temporary_)
        throw notWritten(path_, QString());
}

WholeFile::~WholeFile() {
    if (!done_)
        discard();
}

void WholeFile::fail(const QString& what) {
    discard();
    throw notWritten(path_, what);
}

void WholeFile::write(const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const qint64 n = temporary_->write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            fail(temporary_->errorString());
        written += n;
    }
}

void WholeFile::commit() {
    if (done_)
        throw FileWriteError(QStringLiteral("%1 is written already").arg(path_).toStdString());
    if (temporary_->error() != QFileDevice::NoError)
        fail(temporary_->errorString());
    if (!temporary_->flush())
        fail(temporary_->errorString());
    if (::fsync(temporary_->handle()) != 0)
        fail(systemError(errno));
    temporary_->close();
    if (temporary_->error() != QFileDevice::NoError)
        fail(temporary_->errorString());
    const QByteArray from = QFile::encodeName(temporaryPath_);
    const QByteArray to = QFile::encodeName(path_);
    if (std::rename(from.constData(), to.constData()) != 0)
        fail(systemError(errno));
    done_ = true;
    syncFolder(QFileInfo(path_).absolutePath());
}

void WholeFile::discard() {
    if (done_)
        return;
    done_ = true;
    temporary_->close();
    ::unlink(QFile::encodeName(temporaryPath_).constData());
}

void WholeFile::write(const QString& path, const QByteArray& bytes, Mode mode) {
    WholeFile file(path, mode);
    file.write(bytes);
    file.commit();
}

}  // namespace lavena
