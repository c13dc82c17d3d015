#pragma once

#include <QDateTime>
#include <optional>

#include "store/store.h"

namespace lavena {

// Where a store is open, so that work in the background can open a connection of its own there.
struct StoreAddress {
    QString path;
    std::optional<DbServer> server;
};
StoreAddress addressOf(const Store& store);
void openAt(Store& store, const StoreAddress& where);

// Brings the tables of a database made by an earlier version up to this one's. A file is copied
// first (into its backup folder): without a copy the tables wait for a start that can make one, and
// the reason is returned. Empty when done or nothing was to do. Throws DbError for a database newer
// than the program.
QString upgradeTables(Store& store, const QDateTime& now);

}  // namespace lavena
