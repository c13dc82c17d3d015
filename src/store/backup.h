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
// Room left over beyond the copy itself, so the gates can still write.
inline constexpr qint64 kSpareBytes = 64LL * 1024 * 1024;
// An unfinished copy untouched for this long was left by a program that stopped half way.
inline constexpr int kUnfinishedMinutes = 10;

// The folder of a database's copies: "backup" beside the database file.
QString backupFolderOf(const QString& dbPath);
// Removes the unfinished copies a stopped program left in the folder (not the one another program
// is writing now); returns them.
QStringList removeUnfinishedCopies(const QString& folder, const QDateTime& now);
// Whether the folder holds a copy made on that day.
bool hasBackupOn(const QString& folder, const QDate& day);
// The newest copy in the folder, its file name; empty when there is none.
QString newestBackupIn(const QString& folder);
// When a copy was made, read from its name ("lavena-20261212-103000.db"); invalid for another name.
QDateTime backupMadeAt(const QString& fileName);
// Makes a copy of the database file into the folder under a name of its own, checks it, and only
// then names it after the moment ("lavena-20261212-103000.db"); removes the oldest copies beyond
// `keep` (every copy with a copy's name passed its check, so the newest good ones stay). Throws
// std::runtime_error and leaves nothing behind when the copy fails or fails its check, and begins
// none when the disk has no room for the database and a margin.
Backup backupDatabase(const QString& dbPath, const QString& folder, const QDateTime& now,
                      int keep = kBackupsKept);

}  // namespace lavena
