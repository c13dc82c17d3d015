#pragma once

// The database a test runs on. Without the tests' own database server (tests/store/pg_server.sh)
// it is a file in the test's temporary folder; with it (LAVENA_TEST_PG set) it is the server's
// database, emptied of the program's tables first. Tests that hold for every engine run once per
// engine this way.

#include <QProcess>
#include <QString>
#include <memory>
#include <optional>

#include "store/store.h"
#include "support/rawsql.h"

namespace lavena::test {

// The tests' own server, when one runs.
inline std::optional<DbServer> testServer() {
    const QString address = qEnvironmentVariable("LAVENA_TEST_PG");
    if (address.isEmpty())
        return std::nullopt;
    DbServer s;
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    s.host = address.left(colon);
    s.port = address.mid(colon + 1).toInt();
    s.name = qEnvironmentVariable("LAVENA_TEST_PG_NAME");
    s.user = qEnvironmentVariable("LAVENA_TEST_PG_USER");
    s.password = qEnvironmentVariable("LAVENA_TEST_PG_PASSWORD");
    return s;
}

// Stops the tests' own server at once (as a crash or a pulled cable would leave it) with "stop", or
// starts it and waits until it takes connections with "start"; the exit code of its control command.
inline int controlTestServer(const QString& action) {
    return QProcess::execute(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), qEnvironmentVariable("LAVENA_TEST_PG_CTL") + QLatin1Char(' ') + action});
}

// Puts the tests' own server back (with "start" or "thaw") when the test ends, also when it fails
// half way, unless the test did so itself and said so (needed = false).
struct ServerPutBack {
    QString action;
    bool needed = true;
    ~ServerPutBack() {
        if (needed)
            controlTestServer(action);
    }
};

// A connection of the test's own to the server's database.
inline std::unique_ptr<RawConnection> rawServerConnection(const DbServer& s) {
    return std::make_unique<RawConnection>(s.host, s.port, s.name, s.user, s.password);
}

// Drops the program's tables from the server's database.
inline void emptyServerDatabase(const DbServer& s) {
    const std::unique_ptr<RawConnection> c = rawServerConnection(s);
    c->exec(QStringLiteral("set client_min_messages = warning"));
    c->exec(
        QStringLiteral("drop table if exists tqueue, ttarifs, tsystem, tcharge, tschema, tshift, tpayment, "
                       "tcashmove, tbarrier, tpassage"));
    c->exec(QStringLiteral("drop publication if exists lavena_site"));
}

// Opens the store on the engine the test runs on, with no tables yet: the server's database
// emptied, or the file at path.
inline void openEmpty(Store& store, const QString& path) {
    if (const std::optional<DbServer> s = testServer()) {
        emptyServerDatabase(*s);
        store.open(*s);
    } else {
        store.open(path);
    }
}

// Opens a second store on the same database as the first.
inline void openSame(Store& store, const Store& as) {
    if (as.server())
        store.open(*as.server());
    else
        store.open(as.path());
}

// Runs one statement of the test's own on the store's database, through a connection of its own.
inline void rawSqlOn(const Store& store, const QString& sql) {
    if (store.server())
        rawServerConnection(*store.server())->exec(sql);
    else
        rawSql(store.path(), sql);
}

// The first column of the first row of a query of the test's own on the store's database.
inline QString rawValueOn(const Store& store, const QString& sql) {
    if (store.server())
        return rawServerConnection(*store.server())->value(sql);
    return RawConnection(store.path()).value(sql);
}

}  // namespace lavena::test
