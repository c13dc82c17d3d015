// The database server as the settings name it.

#include <QTemporaryDir>
#include <QTest>

#include "io/inifile.h"
#include "site/sitesettings.h"

using namespace lavena;

// Each row of readsTheServerKeys_data sets up one [db] section, and readsTheServerKeys turns
// whatever databaseServer() returns into a single string, so each row states its whole expectation
// in one column.
class DbServerTest : public QObject {
    Q_OBJECT
private slots:
    void readsTheServerKeys_data();
    void readsTheServerKeys();
};

// A null QString() in a column means the key is not written at all. The "host only" row shows the
// fallbacks: port 5432, name and user "lavena", and an empty password. In the last row "db:99999"
// is not split at the colon, so the whole text stays the host and 5432 is added after it.
void DbServerTest::readsTheServerKeys_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");  // host:port/name/user/password, or "file"

    QTest::newRow("no server: the file")
        << QString() << QStringLiteral("x") << QString() << QStringLiteral("file");
    QTest::newRow("blank server: the file")
        << QStringLiteral("   ") << QString() << QString() << QStringLiteral("file");
    QTest::newRow("host only: defaults") << QStringLiteral("db.local") << QString() << QString()
                                         << QStringLiteral("db.local:5432/lavena/lavena/");
    QTest::newRow("host and port") << QStringLiteral(" 192.168.1.10:6543 ") << QStringLiteral("wash")
                                   << QStringLiteral("p w")
                                   << QStringLiteral("192.168.1.10:6543/wash/lavena/p w");
    QTest::newRow("port out of range stays in the host")
        << QStringLiteral("db:99999") << QString() << QString()
        << QStringLiteral("db:99999:5432/lavena/lavena/");
}

void DbServerTest::readsTheServerKeys() {
    QFETCH(QString, server);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // The file database's path is written in every row, so the rows with a missing or blank server
    // still have a file database configured; the first row shows that a name alone does not make a
    // server.
    const SettingsFile settings(dir.path());
    settings.write_setting(QStringLiteral("db"), QStringLiteral("path"),
                           dir.filePath(QStringLiteral("lavena.db")));
    // isNull(), not isEmpty(), decides this, so a blank value such as "   " is still written.
    if (!server.isNull())
        settings.write_setting(QStringLiteral("db"), QStringLiteral("server"), server);
    if (!name.isNull())
        settings.write_setting(QStringLiteral("db"), QStringLiteral("name"), name);
    if (!password.isNull())
        settings.write_setting(QStringLiteral("db"), QStringLiteral("password"), password);

    // An empty optional prints as "file", and address() supplies the host:port part of the string.
    const std::optional<DbServer> s = SiteSettings(dir.path()).databaseServer();
    const QString got = s ? QStringLiteral("%1/%2/%3/%4").arg(s->address(), s->name, s->user, s->password)
                          : QStringLiteral("file");
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(DbServerTest)
#include "test_dbserver.moc"
