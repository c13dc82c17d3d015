// The daily copy of the database file, made in the background so that no gate waits for it.

#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <memory>

#include "domain/clock.h"
#include "gui/console/console.h"
#include "io/log.h"
#include "store/backup.h"

namespace lavena {

void TaForm1::Timer_backupTimer() {
    Timer_backup->setInterval(60 * 60 * 1000);
    const QString db = store_.path();
    if (backupWorker_ || db.isEmpty() || !QFileInfo::exists(db))
        return;  // one at a time; a database on a server is copied with the server's own tools
    const QString folder = backupFolderOf(db);
    const QDateTime now = clock().now();
    if (hasBackupOn(folder, now.date()))
        return;
    auto outcome = std::make_shared<QString>();
    backupWorker_ = QThread::create([db, folder, now, outcome]() {
        try {
            const Backup done = backupDatabase(db, folder, now);
            *outcome = QStringLiteral("backup made: ") + done.file;
            for (const QString& old : done.removed)
                *outcome += QStringLiteral(", removed ") + old;
        } catch (const std::exception& e) {
            *outcome = QStringLiteral("backup failed: ") + QString::fromUtf8(e.what());
        }
    });
    connect(backupWorker_, &QThread::finished, this, [this, outcome]() {
        Log::line(*outcome);
        backupWorker_->deleteLater();
        backupWorker_ = nullptr;
    });
    backupWorker_->start(QThread::LowPriority);
}

}  // namespace lavena
