#pragma once

#include <QString>
#include <QStringList>

namespace lavena {

class SiteSettings;

// The commands that prepare the database server of two gate PCs. Both need [db] server in the
// settings, print what they did one line each, and throw std::runtime_error with a message in
// Russian when they cannot or must not go on; then nothing was changed.

// Creates the three tables, the two example tariffs and a first settings snapshot on the server.
// Refuses a database that holds any of the tables already.
QStringList initServerDatabase(const SiteSettings& settings, const QString& appDir);

// Copies a database file, all three tables with their keys, into the server's database, creating
// the tables when none is there, and moves the keys on past the copied rows. Refuses tables that
// hold rows, and a database that holds only some of them.
QStringList copyFileToServer(const QString& file, const SiteSettings& settings);

}  // namespace lavena
