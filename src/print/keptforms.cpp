/*
 * Keeps an index of which kept form holds which number and erases forms through it.
 * noteKeptFormHolder appends a line of digest and file name. The erase functions hand eraseIndexed
 * a predicate that picks lines; it then removes those files and rewrites the index. Appending and
 * rewriting both run under the folder's lock file, so a rewrite cannot drop a line appended
 * meanwhile.
 */
#include "print/keptforms.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <functional>

#include "io/filemodes.h"
#include "io/log.h"
#include "io/wholefile.h"

namespace lavena {

namespace {

const QString kIndex = QStringLiteral("holders");

// Hex SHA-256 of the number's UTF-8, 64 characters, so the index never holds the number itself.
QByteArray digestOf(const QString& holder) {
    return QCryptographicHash::hash(holder.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// The index is changed by one program at a time: the two gates of one folder both append to it.
struct IndexLock {
    explicit IndexLock(const QString& folder) : lock(QDir(folder).filePath(kIndex + QStringLiteral(".lock"))) {
        // A lock older than 30 s counts as left behind; waiting gives up after 10 s with locked
        // false.
        lock.setStaleLockTime(30000);
        locked = lock.tryLock(10000);
    }
    QLockFile lock;
    bool locked = false;
};

// Removes the files the predicate picks among the index's lines and rewrites the index without
// them; the number of files removed.
int eraseIndexed(const QString& folder, const std::function<bool(const QByteArray& digest, const QString& file)>& pick) {
    const QDir dir(folder);
    QFile index(dir.filePath(kIndex));
    if (!index.exists())
        return 0;
    IndexLock lock(folder);
    if (!lock.locked || !index.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("the index of kept forms in %1 cannot be read").arg(folder).toStdString());
    QByteArray kept;
    int erased = 0;
    for (const QByteArray& line : index.readAll().split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        // Skips empty lines and lines with nothing before the first blank; the name is everything
        // after that blank.
        if (blank <= 0)
            continue;
        const QString file = QString::fromUtf8(line.mid(blank + 1));
        // Only names of this folder: the index never leads outside it.
        const bool plain = !file.contains(QLatin1Char('/')) && !file.startsWith(QLatin1Char('.'));
        if (plain && pick(line.left(blank), file)) {
            // A file already gone counts as erased too; one that stays keeps its line, so a later
            // erase tries it again.
            if (QFile::remove(dir.filePath(file)) || !QFile::exists(dir.filePath(file))) {
                ++erased;
                continue;
            }
        }
        kept += line + '\n';
    }
    index.close();
    if (erased == 0)
        return 0;  // the index stays as it is
    // Rewritten while the lock is still held; the lines of files not picked are copied as read.
    WholeFile rewritten(index.fileName(), WholeFile::GroupReads);
    rewritten.write(kept);
    rewritten.commit();
    return erased;
}

}  // namespace

QString keptFormsFolder() {
    return QDir::current().absoluteFilePath(QStringLiteral("print"));
}

void noteKeptFormHolder(const QString& folder, const QString& file, const QString& holder) {
    if (holder.isEmpty())
        return;
    IndexLock lock(folder);
    QFile index(QDir(folder).filePath(kIndex));
    // Checked before the open creates the file, so only the call that made the index restricts it.
    const bool made = !index.exists();
    if (!lock.locked || !index.open(QIODevice::Append)) {
        Log::line(QStringLiteral("kept form not indexed, it is not erased with its customer: ") + file);
        return;
    }
    index.write(digestOf(holder) + ' ' + QFileInfo(file).fileName().toUtf8() + '\n');
    index.close();
    if (made)
        restrictToGroup(index.fileName());
}

int eraseKeptFormsOf(const QString& folder, const QString& holder) {
    const QByteArray digest = digestOf(holder);
    return eraseIndexed(folder, [&digest](const QByteArray& d, const QString&) { return d == digest; });
}

int eraseKeptTicketsBefore(const QString& folder, const QDate& day) {
    // Only entry- or exit-ticket PDFs are picked, and only when the eight digits after "ticket-"
    // read as a date earlier than day.
    static const QRegularExpression ticket(QStringLiteral("^(entry|exit)-ticket-(\\d{8})-.*\\.pdf$"));
    const auto before = [&day](const QString& file) {
        const QRegularExpressionMatch m = ticket.match(file);
        return m.hasMatch() && QDate::fromString(m.captured(2), QStringLiteral("yyyyMMdd")) < day;
    };
    int erased = eraseIndexed(folder, [&before](const QByteArray&, const QString& file) { return before(file); });
    // Tickets kept before there was an index.
    const QDir dir(folder);
    // Then the matching files the index never named; indexed ones went in the first pass.
    for (const QString& file : dir.entryList({QStringLiteral("*-ticket-*.pdf")}, QDir::Files)) {
        if (before(file) && QFile::remove(dir.filePath(file)))
            ++erased;
    }
    return erased;
}

}  // namespace lavena
