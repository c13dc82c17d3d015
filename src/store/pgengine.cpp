#include "store/pgengine.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "domain/texts.h"

namespace lavena {

namespace {

// Seconds to wait for a server that does not answer: a customer at the gate is waiting.
constexpr int kConnectTimeoutSeconds = 5;
// Milliseconds that data sent to the server may stay unacknowledged before the connection counts
// as broken.
constexpr int kUnansweredMs = 15000;
// Milliseconds the server may spend on one statement of a gate before it gives the statement up
// itself: a statement that waits this long waits for a lock that something else holds too long.
constexpr int kStatementMs = 5000;
// The same for a long visit list (a year's period sorted), which has more to do.
constexpr int kLongReadMs = 30000;
// Rows fetched per round trip of a long visit list: few round trips, little memory at once.
constexpr int kFetchRows = 20000;

// What a connection failure means, in the words of the people at the console.
QString causeOf(const QString& engine) {
    const auto has = [&engine](const char* text) { return engine.contains(QLatin1String(text)); };
    if (has("Connection refused"))
        return QStringLiteral("сервер не принимает соединения (он не запущен или порт закрыт)");
    if (has("could not translate host name"))
        return QStringLiteral("имя сервера не найдено");
    if (has("No route to host") || has("Network is unreachable"))
        return QStringLiteral("сервер не виден в сети");
    if (has("timeout expired") || has("timed out") || has("Connection timed out"))
        return QStringLiteral("сервер не ответил вовремя");
    if (has("closed the connection") || has("terminating connection") || has("Connection reset"))
        return QStringLiteral("сервер прервал соединение");
    return {};
}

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

// Shuts the connection's socket when the server stays silent too long during a use. libpq waits
// for an answer without a limit, and a server whose processes are stopped, or whose machine hangs
// while its network card still acknowledges every packet, would hold the gate for good: neither
// keepalives nor the statement timeout end that wait. A shut socket ends it at once, libpq reports
// the connection broken, and the next statement opens a new one.
class PgEngine::SilenceGuard {
public:
    SilenceGuard() : thread_([this]() { run(); }) {}
    ~SilenceGuard() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            if (watched_ >= 0)
                ::close(watched_);
        }
        wake_.notify_one();
        thread_.join();
    }

    // The socket of a new connection. A copy of it is kept, so that the socket shut is always this
    // one, even when libpq closes its own descriptor and the number goes to another file.
    void watch(int socket) {
        std::lock_guard lock(mutex_);
        if (watched_ >= 0)
            ::close(watched_);
        watched_ = socket >= 0 ? ::dup(socket) : -1;
        fired_ = false;
    }
    // A use begins: the server may stay silent for the limit from now. Costs no system call; the
    // thread is woken only when it sleeps without a deadline.
    void arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
        fired_ = false;
        limit_ = std::chrono::seconds(kSilenceSeconds);
        deadline_ = Clock::now() + limit_;
        if (sleeping_)
            wake_.notify_one();
    }
    // The server answered: it may stay silent for the whole limit again from now.
    void answered() {
        std::lock_guard lock(mutex_);
        deadline_ = Clock::now() + limit_;
    }
    // A longer limit for the rest of this use.
    void allow(std::chrono::milliseconds limit) {
        std::lock_guard lock(mutex_);
        limit_ = limit;
        deadline_ = Clock::now() + limit_;
    }
    void disarm() {
        std::lock_guard lock(mutex_);
        armed_ = false;
    }
    // Whether the socket was shut during this use.
    bool fired() const {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    using Clock = std::chrono::steady_clock;

    void run() {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (!armed_ || fired_ || watched_ < 0) {
                sleeping_ = true;
                wake_.wait(lock);
                sleeping_ = false;
                continue;
            }
            // Uses that end and begin meanwhile only move the deadline: it is looked at again then.
            wake_.wait_until(lock, deadline_);
            if (!quit_ && armed_ && !fired_ && watched_ >= 0 && Clock::now() >= deadline_) {
                ::shutdown(watched_, SHUT_RDWR);
                fired_ = true;
            }
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    int watched_ = -1;
    bool armed_ = false;
    bool fired_ = false;
    bool sleeping_ = false;
    bool quit_ = false;
    Clock::duration limit_ = std::chrono::seconds(kSilenceSeconds);
    Clock::time_point deadline_;
    std::thread thread_;
};

PgEngine::PgEngine(const DbServer& server) : server_(server), silence_(std::make_unique<SilenceGuard>()) {
    connect();
}

PgEngine::~PgEngine() = default;

bool PgEngine::takesConnections(const DbServer& server) {
    const QByteArray host = server.host.toUtf8();
    const QByteArray port = QByteArray::number(server.port);
    const QByteArray name = server.name.toUtf8();
    const QByteArray timeout = QByteArray::number(kConnectTimeoutSeconds);
    const char* const keys[] = {"host", "port", "dbname", "connect_timeout", nullptr};
    const char* const values[] = {host.constData(), port.constData(), name.constData(), timeout.constData(),
                                  nullptr};
    return PQpingParams(keys, values, 0) == PQPING_OK;
}

void PgEngine::useBegins() {
    answering_ = true;
    silence_->arm();
}

void PgEngine::useEnds() {
    silence_->disarm();
}

std::optional<bool> PgEngine::serverAnswers() const {
    return answering_;
}

void PgEngine::answered() {
    silence_->answered();
}

void PgEngine::watchSocket() {
    PGconn* c = connectionOf(db());
    silence_->watch(c && PQstatus(c) == CONNECTION_OK ? PQsocket(c) : -1);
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
                           "keepalives_count=3;tcp_user_timeout=%2;options='-c statement_timeout=%3'")
                .arg(kConnectTimeoutSeconds)
                .arg(kUnansweredMs)
                .arg(kStatementMs));
    });
    watchSocket();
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
    if (silence_->fired()) {
        dropped_ = true;
        answering_ = false;
        return DbError(
            QStringLiteral("Нет связи с сервером базы данных %1: сервер не ответил за %2 с. Проверьте "
                           "сеть и сервер; программа подключится снова при следующем действии.")
                .arg(server_.address())
                .arg(kSilenceSeconds)
                .toStdString());
    }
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
    if (state == QLatin1String("57014")) {
        // The statement timeout: what the statement waited for (most often a lock that another
        // program holds) did not come.
        return DbError(QStringLiteral("Сервер базы данных %1 не выполнил запрос за отведённое время: данные "
                                      "заняты другой программой или сервер перегружен. (%2)")
                           .arg(server_.address(), engine)
                           .toStdString());
    }
    if (state == QLatin1String("3D000")) {
        return DbError(
            QStringLiteral("На сервере базы данных %1 нет базы «%2»: проверьте [db] name в lavena.ini. (%3)")
                .arg(server_.address(), server_.name, engine)
                .toStdString());
    }
    if (error.type() == QSqlError::ConnectionError || connectionLost()) {
        answering_ = false;
        const QString cause = causeOf(engine);
        return DbError(
            QStringLiteral("Нет связи с сервером базы данных %1%2. Проверьте сеть и сервер; "
                           "программа подключится снова при следующем действии. (%3)")
                .arg(server_.address(), cause.isEmpty() ? QString() : QStringLiteral(": ") + cause, engine)
                .toStdString());
    }
    return DbError(engine.toStdString());
}

void PgEngine::holdPhone(const QString& phone) {
    // A lock of the transaction's own on the phone's number: the other gate's count of the same
    // phone waits until this one's settlement is committed and counts it.
    QSqlQuery& q = prepared(QStringLiteral("select pg_advisory_xact_lock(hashtext(?))"));
    q.bindValue(0, phone);
    exec(q);
    q.finish();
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
        // A year's list, sorted, may take the server longer than a gate's statement.
        const QByteArray begin =
            "begin read only; set local statement_timeout = " + QByteArray::number(kLongReadMs);
        Result begun = run(c, begin.constData());
        if (PQresultStatus(begun.get()) != PGRES_COMMAND_OK)
            throw fail(begun.get());
        silence_->allow(std::chrono::milliseconds(kLongReadMs) + std::chrono::seconds(3));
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
        answered();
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
