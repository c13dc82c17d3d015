#include "store/backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <stdexcept>

#include "store/store.h"

namespace lavena {

namespace {

const QString kPrefix = QStringLiteral("lavena-");
// The moment a copy was made, in its name.
const QString kStampFormat = QStringLiteral("yyyyMMdd-HHmmss");
// A copy being written: a name no reader takes for a copy, and that no listing of copies counts.
const QString kUnfinished = QStringLiteral(".unfinished");

// Removes a database file with whatever side files SQLite left beside it.
void removeDatabaseFile(const QString& file) {
    for (const char* side : {"", "-journal", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(side));
}

QStringList copiesIn(const QDir& dir) {
    // The names sort as the moments they were made.
    return dir.entryList({kPrefix + QStringLiteral("*.db")}, QDir::Files, QDir::Name);
}

}  // namespace

QString backupFolderOf(const QString& dbPath) {
    return QFileInfo(dbPath).absoluteDir().filePath(QStringLiteral("backup"));
}

bool hasBackupOn(const QString& folder, const QDate& day) {
    return !QDir(folder)
                .entryList({kPrefix + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("-*.db")},
                           QDir::Files)
                .isEmpty();
}

QString newestBackupIn(const QString& folder) {
    const QStringList copies = copiesIn(QDir(folder));
    return copies.isEmpty() ? QString() : copies.last();
}

QDateTime backupMadeAt(const QString& fileName) {
    if (!fileName.startsWith(kPrefix))
        return {};
    return QDateTime::fromString(fileName.mid(kPrefix.size(), 15), kStampFormat);
}

QStringList removeUnfinishedCopies(const QString& folder, const QDateTime& now) {
    QStringList removed;
    const QDir dir(folder);
    for (const QFileInfo& f :
         dir.entryInfoList({QStringLiteral(".") + kPrefix + QStringLiteral("*") + kUnfinished},
                           QDir::Files | QDir::Hidden)) {
        // A copy still being written by the other gate's program changes all the time.
        if (f.lastModified().secsTo(now) < kUnfinishedMinutes * 60)
            continue;
        removeDatabaseFile(f.absoluteFilePath());
        removed << f.absoluteFilePath();
    }
    return removed;
}

Backup backupDatabase(const QString& dbPath, const QString& folder, const QDateTime& now, int keep) {
    if (!QFileInfo::exists(dbPath))
        throw std::runtime_error(QStringLiteral("No database file %1").arg(dbPath).toStdString());
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")))
        throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(folder).toStdString());
    // A copy that fills the disk would make every following ticket fail: none is begun without room
    // for the whole database and a margin.
    const qint64 needed = QFileInfo(dbPath).size() + QFileInfo(dbPath).size() / 10 + kSpareBytes;
    const QStorageInfo disk(folder);
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < needed) {
        throw std::runtime_error(QStringLiteral("Not enough room for a copy in %1: %2 MB free, %3 MB needed")
                                     .arg(folder)
                                     .arg(disk.bytesAvailable() / (1024 * 1024))
                                     .arg(needed / (1024 * 1024))
                                     .toStdString());
    }
    const QString stem = kPrefix + now.toString(kStampFormat);
    QString file = dir.absoluteFilePath(stem + QStringLiteral(".db"));
    for (int n = 2; QFileInfo::exists(file); ++n)
        file = dir.absoluteFilePath(stem + QStringLiteral("-%1.db").arg(n));

    // Written and checked under a name of its own; only a good copy ever carries a copy's name, so a
    // copy that failed, or was killed half way, can never be taken for one.
    const QString unfinished =
        dir.absoluteFilePath(QStringLiteral(".") + QFileInfo(file).fileName() + kUnfinished);
    removeDatabaseFile(unfinished);
    QString verdict;
    try {
        {
            Store source;
            source.open(dbPath);
            source.copyInto(unfinished);
        }
        Store copy;
        copy.open(unfinished);
        verdict = copy.integrityCheck();
    } catch (const std::exception& e) {
        verdict = QString::fromUtf8(e.what());
    }
    if (verdict != QLatin1String("ok")) {
        removeDatabaseFile(unfinished);
        throw std::runtime_error(
            QStringLiteral("The copy of %1 failed its check: %2").arg(dbPath, verdict).toStdString());
    }
    QFile::setPermissions(unfinished,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    if (!QFile::rename(unfinished, file)) {
        removeDatabaseFile(unfinished);
        throw std::runtime_error(
            QStringLiteral("The copy of %1 could not be named %2").arg(dbPath, file).toStdString());
    }

    Backup done;
    done.file = file;
    QStringList copies = copiesIn(dir);
    while (copies.size() > keep) {
        const QString oldest = dir.absoluteFilePath(copies.takeFirst());
        if (QFile::remove(oldest))
            done.removed << oldest;
    }
    return done;
}

}  // namespace lavena
