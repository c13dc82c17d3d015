#include "store/pgengine.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include <libpq-fe.h>
#include <poll.h>

#include "domain/texts.h"

namespace lavena {

namespace {

// Seconds to wait for a server that does not answer: a customer at the gate is waiting.
constexpr int kConnectTimeoutSeconds = 5;
// Milliseconds that data sent to the server may stay unacknowledged before the connection counts
// as broken.
constexpr int kUnansweredMs = 15000;
// Rows fetched per round trip of a long visit list: few round trips, little memory at once.
constexpr int kFetchRows = 20000;

PGconn* connectionOf(const QSqlDatabase& d) {
    if (!d.isValid() || !d.driver())
        return nullptr;
    const QVariant handle = d.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "pg_conn*") != 0)
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

Result run(PGconn* c, const char* sql) {
    return Result(PQexec(c, sql), &PQclear);
}

qint64 number(const char* text) {
    qint64 n = 0;
    std::from_chars(text, text + std::strlen(text), n);
    return n;
}

}  // namespace

PgEngine::PgEngine(const DbServer& server) : server_(server) {
    connect();
}

void PgEngine::connect() {
    openConnection(QStringLiteral("QPSQL"), [this](QSqlDatabase& d) {
        d.setHostName(server_.host);
        d.setPort(server_.port);
        d.setDatabaseName(server_.name);
        d.setUserName(server_.user);
        d.setPassword(server_.password);
        // A server that went away without a word (a pulled cable, a machine switched off) is noticed
        // within seconds, not after the system's quarter of an hour.
        d.setConnectOptions(
            QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=10;keepalives_interval=3;"
                           "keepalives_count=3;tcp_user_timeout=%2")
                .arg(kConnectTimeoutSeconds)
                .arg(kUnansweredMs));
    });
}

bool PgEngine::connectionLost() const {
    PGconn* c = connectionOf(db());
    if (!dropped_ && db().isOpen() && c && PQstatus(c) == CONNECTION_OK && !PQisBusy(c)) {
        // A server that restarted, or ended this session, has said so on the socket already: read
        // what waits there (without blocking) before sending, so that the statement goes out on a
        // new connection instead of failing on the old one. The goodbye and the closed socket may
        // take a read each; a healthy connection has nothing waiting and costs one poll, no read.
        pollfd waiting{PQsocket(c), POLLIN, 0};
        for (int read = 0; read < 3 && PQstatus(c) == CONNECTION_OK; ++read) {
            if (::poll(&waiting, 1, 0) <= 0 || !PQconsumeInput(c))
                break;
        }
    }
    return dropped_ || !db().isOpen() || !c || PQstatus(c) == CONNECTION_BAD;
}

void PgEngine::reconnectIfLost() {
    if (!connectionLost())
        return;
    // The statements prepared on the old connection died with it.
    forgetPrepared();
    QSqlDatabase d = db();
    d.close();
    connect();
    dropped_ = false;
}

DbError PgEngine::failure(const QSqlError& error) {
    QString engine = error.databaseText().trimmed();
    if (engine.isEmpty())
        engine = error.text().trimmed();
    // The server ending the session (shut down, restarted, the session ended by its administrator:
    // class 57P) or the connection failing (class 08) leaves nothing to go on with on this one.
    const QString state = error.nativeErrorCode();
    if (state.startsWith(QLatin1String("57P")) || state.startsWith(QLatin1String("08")))
        dropped_ = true;
    // A server that answers but refuses the user or the password needs the settings mended, not the
    // network: say so.
    if (state == QLatin1String("28P01") || state == QLatin1String("28000") ||
        engine.contains(QLatin1String("password authentication failed")) ||
        engine.contains(QLatin1String("no password supplied"))) {
        return DbError(
            QStringLiteral("Сервер базы данных %1 не принял пользователя или пароль: проверьте [db] user и "
                           "[db] password в lavena.ini. (%2)")
                .arg(server_.address(), engine)
                .toStdString());
    }
    if (error.type() == QSqlError::ConnectionError || connectionLost()) {
        return DbError(QStringLiteral("Нет связи с сервером базы данных %1. Проверьте сеть и сервер; "
                                      "программа подключится снова при следующем действии. (%2)")
                           .arg(server_.address(), engine)
                           .toStdString());
    }
    return DbError(engine.toStdString());
}

QString PgEngine::returningKey() const {
    // Qt's driver cannot tell the key of an inserted row on this server: the insert returns it.
    return QStringLiteral(" returning _id");
}

QStringList PgEngine::schemaStatements() const {
    // The same tables as in a database file. Texts are unbounded as they are in the file, so a value
    // the file takes is never refused here; dates and times compare byte by byte whatever the
    // database's language. Keys come from an identity that a copy may set itself.
    const QString key = QStringLiteral("_id bigint generated by default as identity primary key");
    const QString when = QStringLiteral(" text collate \"C\"");
    return {
        QStringLiteral("create table tqueue (%1, fdate_in%2, ftime_in%2, fdate_out%2, ftime_out%2, "
                       "fphonenumber text, fposttype integer, ftarif bigint, fcena text)")
            .arg(key, when),
        QStringLiteral("create table ttarifs (%1, fdescr text, fcena text)").arg(key),
        QStringLiteral("create table tsystem (%1, fnamefileimage1 text, fnamefileimage2 text, ftime1 bigint, "
                       "ftime2 bigint, ftarif1 bigint, ftarif0 bigint, fkolposts bigint)")
            .arg(key),
        QStringLiteral("create index tqueue_fdate_in on tqueue (fdate_in)"),
        QStringLiteral("create index tqueue_fdate_out on tqueue (fdate_out)"),
        QStringLiteral("create index tqueue_fphonenumber on tqueue (fphonenumber)"),
    };
}

void PgEngine::advanceKeys() {
    for (const QString& table : kTables) {
        // Table names are the program's own, never a value from outside.
        execute(QStringLiteral("select setval(pg_get_serial_sequence('%1', '_id'), "
                               "coalesce((select max(_id) from %1), 0) + 1, false)")
                    .arg(table));
    }
}

VisitRows PgEngine::readVisits(const QString& sql, const QVariantList& values) {
    // A year's period runs to a million rows: they are read through libpq on the driver's own
    // connection, in slices through a cursor, straight into the compact rows, without a QVariant per
    // column. Values are still bound, never spliced. A read never blocks the gates' writes here.
    reconnectIfLost();
    PGconn* c = connectionOf(db());
    if (!c)
        throw DbError("The database connection is not open");

    QString numbered;
    numbered.reserve(sql.size() + 8);
    int n = 0;
    for (const QChar ch : sql) {
        if (ch == QLatin1Char('?'))
            numbered += QLatin1Char('$') + QString::number(++n);
        else
            numbered += ch;
    }
    QList<QByteArray> texts;
    for (const QVariant& v : values)
        texts.append(v.toString().toUtf8());
    std::vector<const char*> params;
    for (const QByteArray& t : texts)
        params.push_back(t.constData());

    const auto fail = [this, c](const PGresult* r) {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        return failure(QSqlError(QString(), QString::fromUtf8(PQerrorMessage(c)), QSqlError::StatementError,
                                 QString::fromLatin1(state ? state : "")));
    };
    // Qt's driver reads results row by row and may leave the rest of a finished statement's
    // results unread: they are dropped here, as libpq would before the next statement anyway.
    while (PGresult* left = PQgetResult(c))
        PQclear(left);
    const bool ownTransaction = PQtransactionStatus(c) == PQTRANS_IDLE;
    if (ownTransaction) {
        Result begin = run(c, "begin read only");
        if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK)
            throw fail(begin.get());
    }
    const auto finish = [c, ownTransaction](bool ok) {
        run(c, "close lavena_visits");
        if (ownTransaction)
            run(c, ok ? "commit" : "rollback");
    };
    const QByteArray declare = QByteArray("declare lavena_visits no scroll cursor for ") + numbered.toUtf8();
    {
        Result r(PQexecParams(c, declare.constData(), int(params.size()), nullptr, params.data(), nullptr,
                              nullptr, 0),
                 &PQclear);
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            const DbError error = fail(r.get());
            if (ownTransaction)
                run(c, "rollback");
            else
                run(c, "close lavena_visits");
            throw error;
        }
    }
    const QByteArray fetch =
        QByteArray("fetch forward ") + QByteArray::number(kFetchRows) + " from lavena_visits";
    VisitRows rows;
    for (;;) {
        Result r = run(c, fetch.constData());
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            const DbError error = fail(r.get());
            finish(false);
            throw error;
        }
        PGresult* res = r.get();
        const int count = PQntuples(res);
        const auto column = [res](int row, int col) {
            return QByteArrayView(PQgetvalue(res, row, col), PQgetlength(res, row, col));
        };
        for (int i = 0; i < count; ++i) {
            std::optional<QByteArrayView> price;
            if (!PQgetisnull(res, i, 8))
                price = column(i, 8);
            rows.append(number(PQgetvalue(res, i, 0)), column(i, 1), column(i, 2), column(i, 3), column(i, 4),
                        column(i, 5), int(number(PQgetvalue(res, i, 6))), number(PQgetvalue(res, i, 7)),
                        price);
        }
        if (count < kFetchRows)
            break;
    }
    finish(true);
    return rows;
}

}  // namespace lavena
