/*
 * Turns the [db] settings into a database server to connect to, giving name and user the default
 * "lavena" when they are blank, and opens the store on that server or, when no server is named, on
 * the file at the given path.
 */
#include "io/dbserver.h"

#include "domain/texts.h"
#include "io/serveraddress.h"

namespace lavena {

std::optional<DbServer> databaseServer(const SettingsFile& settings) {
    const auto read = [&settings](const char* key) {
        return trimBlanks(settings.read_setting(QStringLiteral("db"), QString::fromLatin1(key)));
    };
    const QString address = read("server");
    if (address.isEmpty())
        return std::nullopt;
    DbServer s;
    parseServer(address, QString(), 5432, &s.host, &s.port);
    s.name = read("name");
    if (s.name.isEmpty())
        s.name = QStringLiteral("lavena");
    s.user = read("user");
    if (s.user.isEmpty())
        s.user = QStringLiteral("lavena");
    // A password may begin or end with blanks: it is taken as written.
    s.password = settings.read_setting(QStringLiteral("db"), QStringLiteral("password"));
    return s;
}

void openDatabase(Store& store, const SettingsFile& settings, const QString& path) {
    // A server address that is blank after trimming yields no server, so only then does the store
    // fall back to the local file.
    if (const std::optional<DbServer> server = databaseServer(settings))
        store.open(*server);
    else
        store.open(path);
}

}  // namespace lavena
