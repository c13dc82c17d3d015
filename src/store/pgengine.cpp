#include "store/pgengine.h"

#include "store/chain.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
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

}  // namespace

QString connectionCauseText(const QString& engine) {
    const auto has = [&engine](const char* text) { return engine.contains(QLatin1String(text)); };
    if (has("Connection refused"))
        return QStringLiteral("сервер не принимает соединения (он не запущен или порт закрыт)");
    if (has("could not translate host name"))
        return QStringLiteral("имя сервера не найдено");
    if (has("No route to host") || has("Network is unreachable"))
        return QStringLiteral("сервер не виден в сети");
    if (has("timeout expired") || has("timed out") || has("Connection timed out"))
        return QStringLiteral("сервер не ответил вовремя");
    if (has("password authentication failed") || has("no password supplied"))
        return QStringLiteral("сервер не принял пользователя или пароль");
    if (has("closed the connection") || has("terminating connection") || has("Connection reset"))
        return QStringLiteral("сервер прервал соединение");
    return {};
}

namespace {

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
    paymentPrepared_ = false;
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
        const QString cause = connectionCauseText(engine);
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

void PgEngine::hold(const QString& name) {
    QSqlQuery& q = prepared(QStringLiteral("select pg_advisory_xact_lock(hashtext(?))"));
    q.bindValue(0, QString(QStringLiteral("lavena: ") + name));
    exec(q);
    q.finish();
}

QString PgEngine::keyColumn() const {
    return QStringLiteral("_id bigint generated by default as identity primary key");
}

QString PgEngine::momentType() const {
    return QStringLiteral("text collate \"C\"");
}

QStringList PgEngine::afterUpgradeStep(int version) const {
    // A site of a chain publishes every table its head office reads: each step's new tables too
    // (the cash desk's, then the barriers'). Run by whoever upgrades; a server without the
    // publication has no head office yet.
    QStringList added;
    if (version == 3)
        added = kCashTables;
    else if (version == 4)
        added = kBarrierTables;
    else
        return {};
    return {QStringLiteral("do $$ begin if exists (select 1 from pg_publication where pubname = '%1') then "
                           "alter publication %1 add table %2; end if; end $$")
                .arg(QLatin1String(kSitePublication), added.join(QStringLiteral(", ")))};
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
    for (const QString& table : kTables + kCashTables + kBarrierTables) {
        // Table names are the program's own, never a value from outside.
        execute(QStringLiteral("select setval(pg_get_serial_sequence('%1', '_id'), "
                               "coalesce((select max(_id) from %1), 0) + 1, false)")
                    .arg(table));
    }
}

namespace {

// One row of a result in the server's text format: numbers in decimal, booleans "t" or "f", texts
// their bytes. The server writes these with less work than its binary forms, and libpq reads them
// alike.
class TextRow {
public:
    TextRow(const PGresult* result, int row) : result_(result), row_(row) {}
    int count() const { return PQnfields(result_); }
    bool null(int field) const { return PQgetisnull(result_, row_, field) != 0; }
    // The field's bytes; empty for a null.
    QByteArrayView field(int field) const {
        return QByteArrayView(PQgetvalue(result_, row_, field), PQgetlength(result_, row_, field));
    }
    // A whole number of any of the server's integer types, or a boolean as 0 or 1; 0 for a null.
    qint64 integer(int field) const {
        const QByteArrayView f = this->field(field);
        if (f.isEmpty())
            return 0;
        if (f.size() == 1 && (f[0] == 't' || f[0] == 'f'))
            return f[0] == 't' ? 1 : 0;
        const bool negative = f[0] == '-';
        // The most digits of a bigint: more cannot be one of the server's integers.
        if (f.size() - qsizetype(negative) > 19 || f.size() == qsizetype(negative))
            throw DbError("The server sent a number of an unexpected form");
        std::uint64_t value = 0;
        for (qsizetype i = negative ? 1 : 0; i < f.size(); ++i) {
            const unsigned digit = unsigned(f[i]) - unsigned('0');
            if (digit > 9)
                throw DbError("The server sent a number of an unexpected form");
            value = value * 10 + digit;
        }
        return negative ? qint64(0 - value) : qint64(value);
    }

private:
    const PGresult* result_;
    int row_;
};

// Type codes of the server's own catalogue for the values a statement binds.
constexpr Oid kBigintType = 20;
constexpr Oid kTextType = 25;

}  // namespace

DbError PgEngine::resultFailure(PGconn* c, const PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return failure(QSqlError(QString(), QString::fromUtf8(PQerrorMessage(c)), QSqlError::StatementError,
                             QString::fromLatin1(state ? state : "")));
}

template <class EachRow>
void PgEngine::fetchRows(const QString& sql, const QVariantList& values, EachRow&& each) {
    // Long lists (a year's period runs to a million rows) are read on the driver's own connection
    // through libpq, row by row as the server sends them, in its text format (cheaper for both ends
    // than the binary): no row set of the whole list is built and no QVariant made per column. The
    // values are bound, so the server plans the statement with them and reads each once: a COPY
    // streams as well but takes no values, and reading them back from settings cost the server a
    // call per row and value; a cursor's batches left the server idle between them and cost it more
    // in all. A whole result costs libpq more per row than a row at a time, and whole results of
    // smaller parts cost the server more statements than they saved. A read never blocks the gates'
    // writes here.
    reconnectIfLost();
    PGconn* c = connectionOf(db());
    if (!c)
        throw DbError("The database connection is not open");

    QString statement;
    statement.reserve(sql.size() + 16);
    int n = 0;
    for (const QChar ch : sql) {
        if (ch != QLatin1Char('?')) {
            statement += ch;
            continue;
        }
        if (++n > values.size())
            throw DbError("A statement has more placeholders than values");
        statement += QLatin1Char('$') + QString::number(n);
    }
    const QByteArray text = statement.toUtf8();
    QList<QByteArray> texts;
    std::vector<Oid> types;
    for (int i = 0; i < n; ++i) {
        texts.append(values.at(i).toString().toUtf8());
        types.push_back(values.at(i).typeId() == QMetaType::QString ? kTextType : kBigintType);
    }
    std::vector<const char*> params;
    for (const QByteArray& t : texts)
        params.push_back(t.constData());

    const auto fail = [this, c](const PGresult* r) { return resultFailure(c, r); };
    // Qt's driver reads results row by row and may leave the rest of a finished statement's
    // results unread: they are dropped here, as libpq would before the next statement anyway.
    while (PGresult* left = PQgetResult(c))
        PQclear(left);
    const bool ownTransaction = PQtransactionStatus(c) == PQTRANS_IDLE;
    const auto end = [c, ownTransaction](bool ok) {
        if (ownTransaction)
            run(c, ok ? "commit" : "rollback");
    };
    if (ownTransaction) {
        // A year's list, sorted, may take the server longer than a gate's statement.
        const QByteArray begin =
            "begin read only; set local statement_timeout = " + QByteArray::number(kLongReadMs);
        Result begun = run(c, begin.constData());
        if (PQresultStatus(begun.get()) != PGRES_COMMAND_OK)
            throw fail(begun.get());
        silence_->allow(std::chrono::milliseconds(kLongReadMs) + std::chrono::seconds(3));
    }
    if (!PQsendQueryParams(c, text.constData(), n, types.data(), params.data(), nullptr, nullptr, 0) ||
        !PQsetSingleRowMode(c)) {
        const DbError error = fail(nullptr);
        while (PGresult* left = PQgetResult(c))
            PQclear(left);
        end(false);
        throw error;
    }
    // Whatever stops the read halfway (a row that cannot be taken) asks the server to stop sending
    // and reads what is on its way, so the connection is fit for the next use.
    const auto abandon = [c, &end]() {
        if (PGcancel* cancel = PQgetCancel(c)) {
            char why[256];
            PQcancel(cancel, why, sizeof why);
            PQfreeCancel(cancel);
        }
        while (PGresult* left = PQgetResult(c))
            PQclear(left);
        end(false);
    };
    std::optional<DbError> failed;
    qint64 count = 0;
    try {
        while (PGresult* r = PQgetResult(c)) {
            const Result result(r, &PQclear);
            switch (PQresultStatus(r)) {
                case PGRES_SINGLE_TUPLE:
                    each(TextRow(r, 0));
                    if (++count % 8192 == 0)
                        answered();
                    break;
                case PGRES_TUPLES_OK:
                    break;  // the end of the rows
                default:
                    if (!failed)
                        failed = fail(r);
            }
        }
    } catch (...) {
        abandon();
        throw;
    }
    if (failed) {
        end(false);
        throw *failed;
    }
    answered();
    end(true);
}

std::optional<Payment> PgEngine::payIfAllowed(qint64 visitId, PayMethod method, const QDateTime& at) {
    // The desk's hold and the conditional insert go to the server in one pipeline, committed as one
    // implicit transaction at its sync: a cashier's press is one trip to the server, as a bare
    // INSERT is. The insert runs after the hold is granted, on a snapshot of its own, so it sees a
    // payment the other console committed while this one waited.
    reconnectIfLost();
    PGconn* c = connectionOf(db());
    if (!c)
        throw DbError("The database connection is not open");
    while (PGresult* left = PQgetResult(c))
        PQclear(left);
    if (PQtransactionStatus(c) != PQTRANS_IDLE)
        return SqlEngine::payIfAllowed(visitId, method, at);  // within a caller's transaction

    static const char kHold[] = "select pg_advisory_xact_lock(hashtext($1::text))";
    // Stored amounts are the program's own decimal texts: one above zero has no sign and a digit
    // other than 0.
    static const char kPay[] =
        "insert into tpayment (visit_id, paid_at, amount, method, shift_id) "
        "select c.visit_id, $2::text, c.amount, $3::text, s._id from tcharge c "
        "cross join (select _id from tshift where closed_at is null order by _id desc limit 1) s "
        "where c.visit_id = $1::bigint and c.amount not like '-%' and c.amount ~ '[1-9]' "
        "and not exists (select 1 from tpayment p where p.visit_id = $1::bigint and p.cancels is null "
        "and not exists (select 1 from tpayment x where x.cancels = p._id)) "
        "returning _id, amount, shift_id";
    const QByteArray holdName = QByteArrayLiteral("lavena: shift");
    const QByteArray visit = QByteArray::number(visitId), when = isoMoment(at).toUtf8(),
                     how = payMethodName(method).toUtf8();
    const char* holdValues[] = {holdName.constData()};
    const char* payValues[] = {visit.constData(), when.constData(), how.constData()};

    const auto fail = [this, c](const PGresult* r) { return resultFailure(c, r); };
    // Prepared once per connection, as the driver keeps the other statements: planned once.
    if (!paymentPrepared_) {
        for (const auto& [name, sql, count] :
             {std::tuple{"lavena_hold", kHold, 1}, std::tuple{"lavena_pay", kPay, 3}}) {
            const Result prepared(PQprepare(c, name, sql, count, nullptr), &PQclear);
            if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
                throw fail(prepared.get());
        }
        paymentPrepared_ = true;
    }
    if (!PQenterPipelineMode(c))
        throw fail(nullptr);
    const auto leave = [c]() {
        while (PGresult* left = PQgetResult(c))
            PQclear(left);
        PQexitPipelineMode(c);
    };
    if (!PQsendQueryPrepared(c, "lavena_hold", 1, holdValues, nullptr, nullptr, 0) ||
        !PQsendQueryPrepared(c, "lavena_pay", 3, payValues, nullptr, nullptr, 0) || !PQpipelineSync(c)) {
        const DbError error = fail(nullptr);
        leave();
        throw error;
    }
    std::optional<Payment> paid;
    std::optional<DbError> failed;
    // Two statements' results, each ended by a null, then the sync's.
    for (int statement = 0; statement < 2; ++statement) {
        while (PGresult* r = PQgetResult(c)) {
            const Result result(r, &PQclear);
            const ExecStatusType status = PQresultStatus(r);
            // Rows may come one by one where the driver asked for that on the connection.
            if (status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE) {
                if (statement == 1 && PQntuples(r) == 1) {
                    const TextRow row(r, 0);
                    Payment p;
                    p.id = row.integer(0);
                    p.visitId = visitId;
                    p.paidAt = at;
                    p.amount = storedAmount(row.field(1));
                    p.method = method;
                    p.shiftId = row.integer(2);
                    paid = p;
                }
            } else if (!failed) {
                failed = fail(r);
            }
        }
    }
    bool synced = false;
    while (PGresult* r = PQgetResult(c)) {
        synced = synced || PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (synced)
            break;
    }
    leave();
    if (failed || !synced)
        throw failed ? *failed : fail(nullptr);
    answered();
    return paid;
}

void PgEngine::readVisits(const QString& sql, const QVariantList& values, bool withCharges,
                          qsizetype batchRows, const TakeVisits& take) {
    // Straight into the compact rows, a batch handed on while the rest comes.
    VisitBatcher batches(batchRows, take);
    const int width = withCharges ? 14 : 9;
    fetchRows(sql, values, [&](const TextRow& row) {
        if (row.count() != width)
            throw DbError("The server's rows are of an unexpected width");
        VisitBatch& batch = batches.batch();
        std::optional<QByteArrayView> price;
        if (!row.null(8))
            price = row.field(8);
        batch.rows.append(row.integer(0), row.field(1), row.field(2), row.field(3), row.field(4),
                          row.field(5), int(row.integer(6)), row.integer(7), price);
        if (withCharges && !row.null(9))
            batch.charges.append(
                chargeOf(row.integer(9), row.integer(10), row.field(11), row.integer(12), row.field(13)));
        batches.rowDone();
    });
    batches.finish();
}

PaidTotal PgEngine::paidOfRows(const VisitRows& rows, bool withCharges) {
    // The charges of the list's span of keys come in key order and are matched to its rows as they
    // come: the server only reads them out. Summing them there instead means joining them to the
    // period's visits all over again, and turning every amount into a number on the way: for a
    // year, that cost the server more than reading out the visits themselves. Reading them in the
    // visits' own statement (a join held to the part's keys on both tables) cost the server more
    // too, and libpq more for the wider rows than it saved on the second statement.
    const qsizetype size = rows.size();
    bool rising = withCharges && size > 0;
    for (qsizetype i = 1; rising && i < size; ++i)
        rising = rows.id(i - 1) < rows.id(i);
    if (!rising)
        return SqlEngine::paidOfRows(rows, withCharges);
    PaidTotal total;
    total.visits = size;
    qsizetype next = 0;
    fetchRows(QStringLiteral("select visit_id, bonus_kind is not null, amount from tcharge "
                             "where visit_id between ? and ? order by visit_id"),
              {rows.id(0), rows.id(size - 1)}, [&](const TextRow& row) {
                  if (row.count() != 3)
                      throw DbError("The server's rows are of an unexpected width");
                  const qint64 id = row.integer(0);
                  while (next < size && rows.id(next) < id)
                      ++next;
                  if (next == size || rows.id(next) != id)
                      return;  // a visit of another period between the list's own
                  ++total.known;
                  if (row.integer(1) != 0)
                      ++total.bonuses;
                  total.paid += storedAmount(row.field(2));
              });
    return total;
}

}  // namespace lavena
