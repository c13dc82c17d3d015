#include "store/backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "store/store.h"

namespace lavena {

namespace {

const QString kPrefix = QStringLiteral("lavena-");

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

Backup backupDatabase(const QString& dbPath, const QString& folder, const QDateTime& now, int keep) {
    if (!QFileInfo::exists(dbPath))
        throw std::runtime_error(QStringLiteral("No database file %1").arg(dbPath).toStdString());
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")))
        throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(folder).toStdString());
    const QString stem = kPrefix + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString file = dir.absoluteFilePath(stem + QStringLiteral(".db"));
    for (int n = 2; QFileInfo::exists(file); ++n)
        file = dir.absoluteFilePath(stem + QStringLiteral("-%1.db").arg(n));

    {
        Store source;
        source.open(dbPath);
        source.copyInto(file);
    }
    QString verdict;
    try {
        Store copy;
        copy.open(file);
        verdict = copy.integrityCheck();
    } catch (const std::exception& e) {
        verdict = QString::fromUtf8(e.what());
    }
    if (verdict != QLatin1String("ok")) {
        QFile::remove(file);
        throw std::runtime_error(
            QStringLiteral("The copy of %1 failed its check: %2").arg(dbPath, verdict).toStdString());
    }
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);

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
