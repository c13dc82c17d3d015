#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace lavena {

// Copies of a car wash's database file, made while the program runs: SQLite writes each copy from
// one read transaction (never a file copy of a live database), the copy is checked, and only then
// are the oldest removed, so the newest `keep` good copies stay.
struct Backup {
    QString file;         // the new copy
    QStringList removed;  // older copies removed to keep the newest
};

inline constexpr int kBackupsKept = 14;

// The folder of a database's copies: "backup" beside the database file.
QString backupFolderOf(const QString& dbPath);
// Whether the folder holds a copy made on that day.
bool hasBackupOn(const QString& folder, const QDate& day);
// Makes a copy of the database file into the folder, named after the moment
// ("lavena-20261212-103000.db"), checks it, and removes the oldest beyond `keep`. Throws
// std::runtime_error (the copy that failed its check is removed).
Backup backupDatabase(const QString& dbPath, const QString& folder, const QDateTime& now,
                      int keep = kBackupsKept);

}  // namespace lavena
