#pragma once

#include <optional>

#include "io/inifile.h"
#include "store/store.h"

namespace lavena {

// The database server the settings name, read and never written by the program:
//   [db] server=host[:port]   (port 5432 unless given)
//   [db] name, [db] user      (both "lavena" unless given)
//   [db] password
// None when `server` is empty: the gates then share the database file of [db] path.
std::optional<DbServer> databaseServer(const SettingsFile& settings);

// Opens the store on the server the settings name, or else on the file of [db] path.
void openDatabase(Store& store, const SettingsFile& settings, const QString& path);

}  // namespace lavena
