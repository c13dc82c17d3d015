#include "store/chain.h"

#include <QRegularExpression>
#include <QThread>
#include <memory>
#include <optional>
#include <vector>

#include <libpq-fe.h>

#include "store/pgengine.h"

namespace lavena {

namespace {

// What a site publishes and its head office copies: the visits, tariffs, settings and charges, the
// cash desk's shifts, payments and cash moves, and the barriers' openings and passages. A site whose
// tables are older publishes what it has until each upgrade adds its new tables to the publication.
const QStringList kPublishedTables = {
    QStringLiteral("tqueue"),    QStringLiteral("ttarifs"),  QStringLiteral("tsystem"),
    QStringLiteral("tcharge"),   QStringLiteral("tshift"),   QStringLiteral("tpayment"),
    QStringLiteral("tcashmove"), QStringLiteral("tbarrier"), QStringLiteral("tpassage")};
// Seconds to wait for a server that does not answer.
constexpr int kConnectSeconds = 5;
// A site heard of within this many seconds is streaming: an idle subscription asks its site for a
// sign of life after 30 seconds of silence (half of wal_receiver_timeout).
constexpr int kStreamingSeconds = 75;
// How long a command waits for the site's history to be copied before it leaves that to the server.
constexpr int kCopyWaitSeconds = 600;
// The comment on a site's copy at the head office: only a database that bears it is a site of the
// chain, whatever else on the server is called lavena_something.
constexpr char kCopyMark[] = "lavena: site of a chain";

QString enginePart(const QString& message) {
    return message.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(message);
}

ChainError chainError(const QString& text) {
    return ChainError(text.toStdString());
}

using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// One libpq connection, for the few statements of a chain command. Values travel as parameters;
// names in statements are the program's own or checked site names, quoted all the same.
class Link {
public:
    // keywords/values: libpq's connection parameters; a connection string given as dbname is
    // expanded, and its own values win over the defaults before it.
    Link(std::vector<std::pair<const char*, QByteArray>> parameters, QString where)
        : where_(std::move(where)) {
        std::vector<const char*> keys;
        std::vector<const char*> values;
        parameters.insert(parameters.begin(), {"connect_timeout", QByteArray::number(kConnectSeconds)});
        parameters.insert(parameters.begin(), {"application_name", "lavena"});
        for (const auto& [key, value] : parameters) {
            keys.push_back(key);
            values.push_back(value.constData());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
        if (PQstatus(conn_) != CONNECTION_OK) {
            const QString engine = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
            const QString cause = connectionCauseText(engine);
            PQfinish(conn_);
            conn_ = nullptr;
            throw chainError(QStringLiteral("%1 недоступен%2%3")
                                 .arg(where_, cause.isEmpty() ? QString() : QStringLiteral(": ") + cause,
                                      enginePart(engine)));
        }
    }
    static Link to(const DbServer& s, const QString& database, const QString& where) {
        return Link({{"host", s.host.toUtf8()},
                     {"port", QByteArray::number(s.port)},
                     {"dbname", database.toUtf8()},
                     {"user", s.user.toUtf8()},
                     {"password", s.password.toUtf8()}},
                    where);
    }
    static Link office(const DbServer& s, const QString& database) {
        return to(s, database,
                  QStringLiteral("сервер головного офиса %1 (база %2)").arg(s.address(), database));
    }
    static Link site(const QString& connection, const QString& where) {
        return Link({{"dbname", connection.toUtf8()}}, where);
    }
    Link(Link&& other) noexcept
        : where_(std::move(other.where_)), conn_(std::exchange(other.conn_, nullptr)) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() {
        if (conn_)
            PQfinish(conn_);
    }

    // Runs a statement; the SQLSTATE and the server's message of a failure in *state and
    // *message, or a throw naming what was being done when those are not asked for.
    Result run(const QString& sql, const QList<QByteArray>& params = {}, const QString& doing = {},
               QByteArray* state = nullptr, QString* message = nullptr) {
        std::vector<const char*> values;
        for (const QByteArray& p : params)
            values.push_back(p.isNull() ? nullptr : p.constData());
        const QByteArray statement = sql.toUtf8();
        Result r(PQexecParams(conn_, statement.constData(), int(values.size()), nullptr, values.data(),
                              nullptr, nullptr, 0),
                 &PQclear);
        const ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return r;
        const char* code = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        const QString engine = QString::fromUtf8(PQresultErrorMessage(r.get())).trimmed();
        if (state || message) {
            if (state)
                *state = code ? QByteArray(code) : QByteArray("?");
            if (message)
                *message = engine;
            return Result(nullptr, &PQclear);
        }
        if (code && qstrcmp(code, "42501") == 0) {
            throw chainError(QStringLiteral("%1: %2 — нет прав у пользователя%3")
                                 .arg(where_, doing.isEmpty() ? QStringLiteral("запрос не выполнен") : doing,
                                      enginePart(engine)));
        }
        throw chainError(QStringLiteral("%1: %2%3")
                             .arg(where_, doing.isEmpty() ? QStringLiteral("запрос не выполнен") : doing,
                                  enginePart(engine)));
    }
    // The first value of the first row; null when there is no row or the value is null.
    QByteArray value(const QString& sql, const QList<QByteArray>& params = {}, const QString& doing = {}) {
        const Result r = run(sql, params, doing);
        if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0))
            return {};
        return QByteArray(PQgetvalue(r.get(), 0, 0), PQgetlength(r.get(), 0, 0));
    }
    bool exists(const QString& sql, const QList<QByteArray>& params = {}) {
        return !value(sql, params).isNull();
    }

    QString identifier(const QString& name) const {
        const QByteArray n = name.toUtf8();
        char* q = PQescapeIdentifier(conn_, n.constData(), size_t(n.size()));
        const QString quoted = QString::fromUtf8(q);
        PQfreemem(q);
        return quoted;
    }
    QString literal(const QString& text) const {
        const QByteArray t = text.toUtf8();
        char* q = PQescapeLiteral(conn_, t.constData(), size_t(t.size()));
        const QString quoted = QString::fromUtf8(q);
        PQfreemem(q);
        return quoted;
    }
    const QString& where() const { return where_; }

private:
    QString where_;
    PGconn* conn_ = nullptr;
};

QString siteWhere(const QString& name) {
    return QStringLiteral("сервер сайта %1").arg(name);
}

QString chainSettingsText() {
    return QStringLiteral(
        "Для сети моек сервер сайта настраивают так (postgresql.conf, затем перезапуск сервера): "
        "wal_level = logical; max_slot_wal_keep_size = 10GB (сколько журнала сервер хранит для "
        "головного офиса, которого нет на связи; больше этого он не копит, и диск сайта не "
        "переполнится). В pg_hba.conf — вход с адреса головного офиса для пользователя с правом "
        "REPLICATION (create role … login replication password '…'; grant select on tqueue, ttarifs, "
        "tsystem, tcharge, tshift, tpayment, tcashmove, tbarrier, tpassage to …).");
}

// Waits until the subscription has copied every table of the site; false when it took too long.
bool waitForCopy(Link& db, const QString& subscription) {
    for (int waited = 0; waited < kCopyWaitSeconds * 5; ++waited) {
        const QByteArray left = db.value(
            QStringLiteral(
                "select count(*) from pg_subscription_rel r join pg_subscription s on s.oid=r.srsubid "
                "where s.subname=$1 and r.srsubstate not in ('r', 's')"),
            {subscription.toUtf8()}, QStringLiteral("ход копирования не прочитан"));
        if (left == "0")
            return true;
        QThread::msleep(200);
    }
    return false;
}

QString copiedText(Link& db, bool done) {
    if (!done) {
        return QStringLiteral(
            "история сайта ещё копируется: сервер головного офиса закончит сам "
            "(lavena --chain-list)");
    }
    return QStringLiteral("история сайта скопирована: визитов %1")
        .arg(QString::fromUtf8(db.value(QStringLiteral("select count(*) from tqueue"))));
}

QString createSubscription(Link& db, const QString& name, const QString& connection) {
    // DDL takes no parameters: the connection string goes in as a quoted literal.
    return QStringLiteral("create subscription %1 connection %2 publication %3 with (copy_data = true)")
        .arg(db.identifier(HeadOffice::databaseOf(name)), db.literal(connection),
             db.identifier(QString::fromLatin1(kSitePublication)));
}

QString subscriptionError(const QString& name, const QByteArray& state, const QString& engine) {
    if (engine.contains(QLatin1String("could not connect to the publisher")) ||
        engine.contains(QLatin1String("could not connect to publisher"))) {
        return QStringLiteral(
                   "сервер головного офиса не смог подключиться к серверу сайта %1: проверьте "
                   "pg_hba.conf сайта (вход с адреса головного офиса)%2")
            .arg(name, enginePart(engine));
    }
    if (engine.contains(QLatin1String("replication slot")) &&
        engine.contains(QLatin1String("already exists")))
        return QStringLiteral("на сервере сайта уже есть слот %1%2")
            .arg(HeadOffice::databaseOf(name), enginePart(engine));
    if (engine.contains(QLatin1String("all replication slots are in use")) ||
        engine.contains(QLatin1String("max_replication_slots")) ||
        engine.contains(QLatin1String("wal senders"))) {
        return QStringLiteral(
                   "на сервере сайта заняты все слоты репликации (max_replication_slots, "
                   "max_wal_senders)%1")
            .arg(enginePart(engine));
    }
    if (state == "42501") {
        return QStringLiteral("подписку создаёт только суперпользователь сервера головного офиса%1")
            .arg(enginePart(engine));
    }
    return QStringLiteral("подписка на сайт %1 не создана%2").arg(name, enginePart(engine));
}

// Drops a subscription whose site may not answer: then its slot there is left, and the lines say so.
QStringList dropSubscription(Link& db, const QString& name) {
    const QString sub = db.identifier(HeadOffice::databaseOf(name));
    QByteArray state;
    QString engine;
    db.run(QStringLiteral("drop subscription %1").arg(sub), {}, {}, &state, &engine);
    if (state.isEmpty())
        return {QStringLiteral("подписка %1 удалена, слот на сервере сайта тоже")
                    .arg(HeadOffice::databaseOf(name))};
    // Without the site, the subscription is let go of its slot first.
    db.run(QStringLiteral("alter subscription %1 disable").arg(sub), {},
           QStringLiteral("подписка не остановлена"));
    db.run(QStringLiteral("alter subscription %1 set (slot_name = none)").arg(sub), {},
           QStringLiteral("подписка не отвязана от слота"));
    db.run(QStringLiteral("drop subscription %1").arg(sub), {}, QStringLiteral("подписка не удалена"));
    return {QStringLiteral("подписка %1 удалена; слот на сервере сайта не удалён, сайт не ответил%2")
                .arg(HeadOffice::databaseOf(name), enginePart(engine)),
            QStringLiteral(
                "удалите его на сервере сайта, когда тот ответит: select pg_drop_replication_slot('%1'); "
                "иначе сервер сайта хранит для него журнал (до max_slot_wal_keep_size)")
                .arg(HeadOffice::databaseOf(name))};
}

bool subscriptionExists(Link& db, const QString& name) {
    return db.exists(QStringLiteral("select 1 from pg_subscription where subname=$1 and "
                                    "subdbid=(select oid from pg_database where datname=current_database())"),
                     {HeadOffice::databaseOf(name).toUtf8()});
}

QDateTime fromEpoch(const QByteArray& seconds) {
    return seconds.isNull() ? QDateTime() : QDateTime::fromSecsSinceEpoch(seconds.toLongLong());
}

QDateTime latestOf(const QByteArray& a, const QByteArray& b) {
    const QByteArray latest = std::max(a, b);  // "yyyy-MM-dd HH:mm:ss" texts compare as moments
    return latest.isEmpty()
               ? QDateTime()
               : QDateTime::fromString(QString::fromLatin1(latest), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Whether a copy holds the site's cash desk: its subscription takes the desk's tables. A copy made
// by an earlier version of the program, or of a site whose tables were older than the desk, has no
// such tables or does not receive them (its site's rows are passed over) until it is copied anew
// with --chain-resync. A copy kept without a subscription holds what came before it was removed.
const char kCashDeskCopied[] =
    "select case when exists (select 1 from pg_subscription_rel) "
    "then exists (select 1 from pg_subscription_rel where srrelid = to_regclass('tpayment')) "
    "else to_regclass('tpayment') is not null end";
// The same of the barriers' tables, which came a version after the desk's.
const char kBarriersCopied[] =
    "select case when exists (select 1 from pg_subscription_rel) "
    "then exists (select 1 from pg_subscription_rel where srrelid = to_regclass('tbarrier')) "
    "else to_regclass('tbarrier') is not null end";

// The site's login may read every published table the site has; a site whose tables are older than
// the desk has no desk's tables yet, and its login is asked again when it is copied anew.
void requireReadable(Link& site) {
    for (const QString& table : kPublishedTables) {
        if (site.value(
                QStringLiteral("select coalesce(has_table_privilege(to_regclass($1), 'select'), true)"),
                {table.toUtf8()}) != "t") {
            throw chainError(
                QStringLiteral("%1: пользователю нельзя читать таблицу %2 (grant select on %2 to …)")
                    .arg(site.where(), table));
        }
    }
}

// Only a site's copy, never another database of the head office's server, is changed or dropped.
void requireSiteCopy(Link& office, const QString& name) {
    const QString database = HeadOffice::databaseOf(name);
    if (!office.exists(QStringLiteral("select 1 from pg_database where datname=$1 and "
                                      "shobj_description(oid, 'pg_database') = $2"),
                       {database.toUtf8(), kCopyMark})) {
        throw chainError(
            QStringLiteral("в сети нет сайта %1: на сервере головного офиса нет его копии (база %2)")
                .arg(name, database));
    }
}

}  // namespace

QStringList publishSiteTables(const DbServer& site) {
    Link db = Link::to(site, site.name, QStringLiteral("сервер базы данных %1").arg(site.address()));
    QStringList done;
    const QString where = QStringLiteral("база %1 на %2").arg(site.name, site.address());
    if (db.exists(QStringLiteral("select 1 from pg_publication where pubname=$1"), {kSitePublication})) {
        done << QStringLiteral("%1: публикация %2 для головного офиса уже есть")
                    .arg(where, QString::fromLatin1(kSitePublication));
    } else {
        QStringList tables;
        for (const QString& t : kPublishedTables)
            tables << db.identifier(t);
        db.run(
            QStringLiteral("create publication %1 for table %2")
                .arg(db.identifier(QString::fromLatin1(kSitePublication)), tables.join(QStringLiteral(", "))),
            {}, QStringLiteral("публикация %1 не создана").arg(QString::fromLatin1(kSitePublication)));
        done << QStringLiteral("%1: создана публикация %2 (%3) для головного офиса сети")
                    .arg(where, QString::fromLatin1(kSitePublication),
                         kPublishedTables.join(QStringLiteral(", ")));
    }
    const QString walLevel = QString::fromUtf8(db.value(QStringLiteral("show wal_level")));
    if (walLevel != QLatin1String("logical")) {
        done << QStringLiteral("сервер пока не готов к сети моек: wal_level = %1, нужен logical.")
                    .arg(walLevel)
             << chainSettingsText();
    }
    return done;
}

bool siteTablesPublished(const DbServer& site) {
    Link db = Link::to(site, site.name, QStringLiteral("сервер базы данных %1").arg(site.address()));
    return db.exists(QStringLiteral("select 1 from pg_publication where pubname=$1"), {kSitePublication});
}

HeadOffice::HeadOffice(DbServer office) : office_(std::move(office)) {}

QString HeadOffice::nameProblem(const QString& name) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_]{1,40}$"));
    if (!allowed.match(name).hasMatch())
        return QStringLiteral("имя сайта «%1» не подходит: латинские буквы, цифры и _, не больше 40")
            .arg(name);
    return {};
}

DbServer HeadOffice::siteDatabase(const QString& name) const {
    DbServer s = office_;
    s.name = databaseOf(name);
    return s;
}

QList<ChainSite> HeadOffice::sites() const {
    return readSites(false);
}

QList<ChainSite> HeadOffice::sitesNoted() const {
    return readSites(true);
}

QList<ChainSite> HeadOffice::readSites(bool note) const {
    Link office = Link::office(office_, office_.name);
    const Result r = office.run(
        QStringLiteral("select substr(d.datname, 8), s.oid is not null, "
                       "coalesce(w.pid is not null and w.last_msg_receipt_time > now() - make_interval(secs "
                       "=> $1), false), "
                       "extract(epoch from w.last_msg_receipt_time)::bigint "
                       "from pg_database d "
                       "left join pg_subscription s on s.subdbid = d.oid and s.subname = d.datname "
                       "left join pg_stat_subscription w on w.subid = s.oid and w.relid is null "
                       "where d.datname like 'lavena\\_%' and shobj_description(d.oid, 'pg_database') = $2 "
                       "order by d.datname"),
        {QByteArray::number(kStreamingSeconds), kCopyMark}, QStringLiteral("сайты сети не прочитаны"));
    QList<ChainSite> sites;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        ChainSite site;
        site.name = QString::fromUtf8(PQgetvalue(r.get(), i, 0));
        site.database = databaseOf(site.name);
        site.subscribed = PQgetvalue(r.get(), i, 1)[0] == 't';
        site.streaming = PQgetvalue(r.get(), i, 2)[0] == 't';
        if (!PQgetisnull(r.get(), i, 3))
            site.lastContact = fromEpoch(PQgetvalue(r.get(), i, 3));
        sites << site;
    }
    for (ChainSite& site : sites) {
        // A copy that cannot be read is shown without its moments, beside the others.
        std::optional<Link> db;
        try {
            db.emplace(Link::office(office_, site.database));
        } catch (const ChainError&) {
            continue;
        }
        QByteArray state;
        const Result d =
            db->run(QStringLiteral("select (select fseen from tsitelink), "
                                   "(select max(fdate_in || ' ' || ftime_in) from tqueue where "
                                   "fdate_in=(select max(fdate_in) from tqueue)), "
                                   "(select max(fdate_out || ' ' || ftime_out) from tqueue "
                                   "where fdate_out=(select max(fdate_out) from tqueue)), (%1), (%2)")
                        .arg(QLatin1String(kCashDeskCopied), QLatin1String(kBarriersCopied)),
                    {}, {}, &state);
        if (!state.isEmpty())
            continue;
        if (!site.lastContact.isValid() && !PQgetisnull(d.get(), 0, 0))
            site.lastContact = fromEpoch(PQgetvalue(d.get(), 0, 0));
        site.latestData =
            latestOf(QByteArray(PQgetvalue(d.get(), 0, 1)), QByteArray(PQgetvalue(d.get(), 0, 2)));
        site.cashDesk = PQgetvalue(d.get(), 0, 3)[0] == 't';
        site.barriers = PQgetvalue(d.get(), 0, 4)[0] == 't';
        // Kept on the same connection: a site that stops is then shown "not connected since" this moment.
        if (note && site.streaming && site.lastContact.isValid()) {
            db->run(QStringLiteral("update tsitelink set fseen=$1"),
                    {QByteArray::number(site.lastContact.toSecsSinceEpoch())},
                    QStringLiteral("время связи с сайтом %1 не записано").arg(site.name));
        }
    }
    return sites;
}

QStringList HeadOffice::names() const {
    Link office = Link::office(office_, office_.name);
    const Result r =
        office.run(QStringLiteral("select substr(datname, 8) from pg_database where datname like "
                                  "'lavena\\_%' and shobj_description(oid, 'pg_database') = $1 "
                                  "order by 1"),
                   {kCopyMark}, QStringLiteral("сайты сети не прочитаны"));
    QStringList names;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        names << QString::fromUtf8(PQgetvalue(r.get(), i, 0));
    return names;
}

bool HeadOffice::copiesCashDesk(const QString& name) const {
    Link db = Link::office(office_, databaseOf(name));
    return db.value(QLatin1String(kCashDeskCopied), {},
                    QStringLiteral("касса сайта %1 не прочитана").arg(name)) == "t";
}

bool HeadOffice::copiesBarriers(const QString& name) const {
    Link db = Link::office(office_, databaseOf(name));
    return db.value(QLatin1String(kBarriersCopied), {},
                    QStringLiteral("шлагбаумы сайта %1 не прочитаны").arg(name)) == "t";
}

QStringList HeadOffice::add(const QString& givenName, const QString& connection) const {
    if (const QString problem = nameProblem(givenName); !problem.isEmpty())
        throw chainError(problem);
    const QString name = givenName.toLower();
    const QString database = databaseOf(name);
    Link office = Link::office(office_, office_.name);
    if (office.value(QStringLiteral("select rolsuper from pg_roles where rolname=current_user")) != "t") {
        throw chainError(QStringLiteral("%1: пользователь %2 не суперпользователь, а подписку на сайт "
                                        "создаёт только суперпользователь (PostgreSQL 15)")
                             .arg(office.where(), office_.user));
    }
    if (office.exists(QStringLiteral("select 1 from pg_database where datname=$1"), {database.toUtf8()})) {
        throw chainError(
            QStringLiteral("имя %1 уже занято: на сервере головного офиса есть база %2").arg(name, database));
    }

    // Everything the site must give is checked before anything is made.
    Link site = Link::site(connection, siteWhere(name));
    const QByteArray walLevel = site.value(QStringLiteral("show wal_level"));
    if (walLevel != "logical") {
        throw chainError(QStringLiteral("%1 не готов: wal_level = %2, нужен logical. %3")
                             .arg(site.where(), QString::fromUtf8(walLevel), chainSettingsText()));
    }
    if (!site.exists(QStringLiteral("select 1 from pg_publication where pubname=$1"), {kSitePublication})) {
        throw chainError(QStringLiteral("%1: нет публикации %2 — выполните на сайте lavena --init-db")
                             .arg(site.where(), QString::fromLatin1(kSitePublication)));
    }
    if (site.value(QStringLiteral(
            "select rolreplication or rolsuper from pg_roles where rolname=current_user")) != "t") {
        throw chainError(QStringLiteral("%1: у пользователя нет права REPLICATION (alter role … replication)")
                             .arg(site.where()));
    }
    requireReadable(site);
    if (site.exists(QStringLiteral("select 1 from pg_replication_slots where slot_name=$1"),
                    {database.toUtf8()})) {
        throw chainError(QStringLiteral("имя %1 уже занято: на сервере сайта есть слот репликации %2 "
                                        "(другой головной офис или прежняя подписка)")
                             .arg(name, database));
    }

    office.run(QStringLiteral("create database %1").arg(office.identifier(database)), {},
               QStringLiteral("база %1 не создана").arg(database));
    QStringList done{
        QStringLiteral("создана база %1 на сервере головного офиса %2").arg(database, office_.address())};
    try {
        office.run(QStringLiteral("comment on database %1 is %2")
                       .arg(office.identifier(database), office.literal(QString::fromLatin1(kCopyMark))),
                   {}, QStringLiteral("база %1 не отмечена как копия сайта").arg(database));
        {
            Store tables;
            tables.open(siteDatabase(name));
            tables.createSchema();
        }
        Link db = Link::office(office_, database);
        db.run(QStringLiteral("create table tsitelink (fconninfo text not null, fseen bigint)"), {},
               QStringLiteral("таблица сайта не создана"));
        db.run(QStringLiteral("insert into tsitelink (fconninfo) values ($1)"), {connection.toUtf8()},
               QStringLiteral("таблица сайта не записана"));
        QByteArray state;
        QString engine;
        db.run(createSubscription(db, name, connection), {}, {}, &state, &engine);
        if (!state.isEmpty())
            throw chainError(subscriptionError(name, state, engine));
        done << QStringLiteral("создана подписка %1 на публикацию %2 сайта")
                    .arg(database, QString::fromLatin1(kSitePublication));
        done << copiedText(db, waitForCopy(db, database));
    } catch (const std::exception& e) {
        // Nothing half-made: the subscription (if it was made) and the database go again.
        try {
            Link db = Link::office(office_, database);
            if (subscriptionExists(db, name))
                dropSubscription(db, name);
        } catch (const std::exception&) {
        }
        QByteArray state;
        QString engine;
        office.run(QStringLiteral("drop database if exists %1 with (force)").arg(office.identifier(database)),
                   {}, {}, &state, &engine);
        throw chainError(QString::fromUtf8(e.what()) +
                         (state.isEmpty() ? QStringLiteral("; база %1 удалена").arg(database)
                                          : QStringLiteral("; база %1 осталась: %2").arg(database, engine)));
    }
    return done;
}

QStringList HeadOffice::unsubscribe(const QString& name) const {
    Link office = Link::office(office_, office_.name);
    const QString database = databaseOf(name);
    requireSiteCopy(office, name);
    Link db = Link::office(office_, database);
    if (!subscriptionExists(db, name))
        return {QStringLiteral("у сайта %1 нет подписки; осталась только копия его данных").arg(name)};
    return dropSubscription(db, name);
}

QStringList HeadOffice::dropCopy(const QString& name) const {
    Link office = Link::office(office_, office_.name);
    const QString database = databaseOf(name);
    requireSiteCopy(office, name);
    office.run(QStringLiteral("drop database if exists %1 with (force)").arg(office.identifier(database)), {},
               QStringLiteral("база %1 не удалена").arg(database));
    return {QStringLiteral("копия данных сайта %1 удалена (база %2)").arg(name, database)};
}

QStringList HeadOffice::resync(const QString& name) const {
    Link office = Link::office(office_, office_.name);
    const QString database = databaseOf(name);
    requireSiteCopy(office, name);
    Link db = Link::office(office_, database);
    const QString connection = QString::fromUtf8(db.value(QStringLiteral("select fconninfo from tsitelink")));
    // The site is asked first: without it nothing is changed.
    Link site = Link::site(connection, siteWhere(name));
    if (!site.exists(QStringLiteral("select 1 from pg_publication where pubname=$1"), {kSitePublication})) {
        throw chainError(QStringLiteral("%1: нет публикации %2 — выполните на сайте lavena --init-db")
                             .arg(site.where(), QString::fromLatin1(kSitePublication)));
    }
    requireReadable(site);
    // A copy made by an earlier version of the program gets this version's tables first (the cash
    // desk's among them), so that the new subscription has a place for every table the site
    // publishes. One transaction: a copy that cannot be upgraded stays as it was.
    QStringList done;
    try {
        Store tables;
        tables.open(siteDatabase(name));
        if (const int found = tables.upgradeSchema(); found < Store::kSchemaVersion) {
            done << QStringLiteral("таблицы копии %1 обновлены с версии %2 до %3")
                        .arg(database)
                        .arg(found)
                        .arg(Store::kSchemaVersion);
        }
    } catch (const DbError& e) {
        throw chainError(
            QStringLiteral("копия сайта %1 не обновлена: %2").arg(name, QString::fromUtf8(e.what())));
    }
    if (subscriptionExists(db, name)) {
        const QString sub = db.identifier(database);
        db.run(QStringLiteral("alter subscription %1 disable").arg(sub), {},
               QStringLiteral("подписка не остановлена"));
        db.run(QStringLiteral("alter subscription %1 set (slot_name = none)").arg(sub), {},
               QStringLiteral("подписка не отвязана от слота"));
        db.run(QStringLiteral("drop subscription %1").arg(sub), {}, QStringLiteral("подписка не удалена"));
        done << QStringLiteral("прежняя подписка %1 удалена").arg(database);
    }
    // The old slot (lost, or still held by a sender that has not noticed yet) goes at the site.
    for (int tries = 0;; ++tries) {
        const QByteArray active =
            site.value(QStringLiteral("select active from pg_replication_slots where slot_name=$1"),
                       {database.toUtf8()});
        if (active.isNull())
            break;
        if (active == "f") {
            site.run(QStringLiteral("select pg_drop_replication_slot($1)"), {database.toUtf8()},
                     QStringLiteral("прежний слот %1 не удалён").arg(database));
            done << QStringLiteral("прежний слот %1 на сервере сайта удалён").arg(database);
            break;
        }
        if (tries > 100)
            throw chainError(QStringLiteral("%1: слот %2 всё ещё занят").arg(site.where(), database));
        QThread::msleep(100);
    }
    // The copy is emptied and filled again in the same order as a new site's.
    QStringList tables;
    for (const QString& t : kPublishedTables)
        tables << db.identifier(t);
    db.run(QStringLiteral("truncate ") + tables.join(QStringLiteral(", ")), {},
           QStringLiteral("копия сайта не очищена"));
    QByteArray state;
    QString engine;
    db.run(createSubscription(db, name, connection), {}, {}, &state, &engine);
    if (!state.isEmpty())
        throw chainError(subscriptionError(name, state, engine) +
                         QStringLiteral("; копия пуста, повторите lavena --chain-resync %1").arg(name));
    done << QStringLiteral("создана подписка %1; сайт копируется с начала").arg(database);
    done << copiedText(db, waitForCopy(db, database));
    return done;
}

QStringList HeadOffice::keepCopiesCurrent() const {
    QStringList done;
    for (const QString& name : names()) {
        const QString database = databaseOf(name);
        try {
            {
                // The copy gets the tables first: a change of a table the subscription does not
                // take yet is then passed over, where a table missing at the copy would stop the
                // whole site's stream.
                Store tables;
                tables.open(siteDatabase(name));
                if (const int found = tables.upgradeSchema(); found > 0 && found < Store::kSchemaVersion) {
                    done << QStringLiteral("таблицы копии %1 обновлены с версии %2 до %3")
                                .arg(database)
                                .arg(found)
                                .arg(Store::kSchemaVersion);
                }
            }
            Link db = Link::office(office_, database);
            if (!subscriptionExists(db, name))
                continue;
            const QString taken = QStringLiteral(
                "select count(*) from pg_subscription_rel r join pg_subscription s on s.oid=r.srsubid "
                "where s.subname=$1");
            const int before = db.value(taken, {database.toUtf8()}).toInt();
            if (before >= kPublishedTables.size())
                continue;
            // Asks the site what it publishes now; a site still of the version before has nothing new.
            db.run(QStringLiteral("alter subscription %1 refresh publication").arg(db.identifier(database)),
                   {}, QStringLiteral("подписка %1 не обновлена").arg(database));
            const int after = db.value(taken, {database.toUtf8()}).toInt();
            if (after > before) {
                done << QStringLiteral(
                            "подписка %1 взяла новые таблицы сайта (%2 из %3), их строки копируются")
                            .arg(database)
                            .arg(after)
                            .arg(kPublishedTables.size());
            }
        } catch (const std::exception& e) {
            done << QStringLiteral("копия %1 не обновлена: %2").arg(database, QString::fromUtf8(e.what()));
        }
    }
    return done;
}

SiteSlot HeadOffice::slotAtSite(const QString& name) const {
    try {
        Link db = Link::office(office_, databaseOf(name));
        const QString connection =
            QString::fromUtf8(db.value(QStringLiteral("select fconninfo from tsitelink")));
        Link site = Link::site(connection, siteWhere(name));
        const Result r =
            site.run(QStringLiteral("select wal_status from pg_replication_slots where slot_name=$1"),
                     {databaseOf(name).toUtf8()});
        if (PQntuples(r.get()) == 0)
            return SiteSlot::Missing;
        return qstrcmp(PQgetvalue(r.get(), 0, 0), "lost") == 0 ? SiteSlot::Lost : SiteSlot::Present;
    } catch (const ChainError&) {
        return SiteSlot::Unreachable;
    }
}

}  // namespace lavena
