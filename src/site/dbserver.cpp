// Where a store is open, for work on a connection of its own, and the upgrade of older tables.

#include "site/dbserver.h"

#include "io/log.h"
#include "store/backup.h"

namespace lavena {

StoreAddress addressOf(const Store& store) {
    return {store.path(), store.server()};
}

void openAt(Store& store, const StoreAddress& where) {
    if (where.server)
        store.open(*where.server);
    else
        store.open(where.path);
}

QString upgradeTables(Store& store, const QDateTime& now) {
    const int found = store.schemaVersion();
    if (found == 0 || found == Store::kSchemaVersion)
        return QString();
    if (found < Store::kSchemaVersion && !store.server()) {
        // The tables change once and for good: a checked copy of the file as it was comes first, or
        // the upgrade waits for a start that can make one.
        try {
            const Backup copy = backupDatabase(store.path(), backupFolderOf(store.path()), now);
            Log::line(QStringLiteral("database copied before its tables are upgraded: ") + copy.file);
        } catch (const std::exception& e) {
            Log::line(QStringLiteral("tables not upgraded, no copy made: ") + QString::fromUtf8(e.what()));
            return QString::fromUtf8(e.what());
        }
    }
    // Refused, with the versions named, when the database is newer than the program.
    store.upgradeSchema();
    Log::line(QStringLiteral("database tables upgraded from version %1 to %2")
                  .arg(found)
                  .arg(Store::kSchemaVersion));
    return QString();
}

}  // namespace lavena
