/*
 * Makes one backup of a file database a day. makeTodaysCopy checks that no copy is under way, that
 * the store is an existing file and that its backup folder has none for today. It then removes
 * unfinished copies and makes the copy on a background task. Back on this object, it logs the
 * outcome and emits finished. copying_ refuses a second start until that result arrives.
 */
#include "site/dailycopies.h"

#include <QFileInfo>

#include "domain/clock.h"
#include "io/background.h"
#include "io/log.h"
#include "store/backup.h"
#include "store/store.h"

namespace lavena {

DailyCopies::DailyCopies(Store& store, const Clock& clock, QObject* parent)
    : QObject(parent), store_(store), clock_(clock) {}

DailyCopies::~DailyCopies() {
    copy_.waitForFinished();
}

void DailyCopies::makeTodaysCopy() {
    const QString db = store_.path();
    if (copying_ || db.isEmpty() || !QFileInfo::exists(db))
        return;
    const QString folder = backupFolderOf(db);
    // One moment serves the day check, the removal of unfinished copies and the copy, so they
    // agree even across midnight.
    const QDateTime now = clock_.now();
    if (hasBackupOn(folder, now.date()))
        return;
    copying_ = true;
    struct Outcome {
        QString log;
        QString failure;
    };
    copy_ = QFuture<void>(runInBackground(
        this,
        [db, folder, now]() {
            Outcome out;
            try {
                for (const QString& left : removeUnfinishedCopies(folder, now))
                    Log::line(QStringLiteral("unfinished copy removed: ") + left);
                const Backup done = backupDatabase(db, folder, now);
                out.log = QStringLiteral("backup made: ") + done.file;
                for (const QString& old : done.removed)
                    out.log += QStringLiteral(", removed ") + old;
            } catch (const std::exception& e) {
                // A failure becomes text, so the completion always runs and clears copying_.
                out.failure = QString::fromUtf8(e.what());
                out.log = QStringLiteral("backup failed: ") + out.failure;
            }
            return out;
        },
        [this](const Outcome& out) {
            copying_ = false;
            Log::line(out.log);
            emit finished(out.failure);
        }));
}

}  // namespace lavena
