#include "store/store.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <memory>

#include <sqlite3.h>

#include "core/texts.h"

namespace lavena {

namespace {

QAtomicInt connectionCounter;

QString engineMessage(const QSqlError& e) {
    const QString engine = e.databaseText();
    return engine.isEmpty() ? e.text() : engine;
}

// Columns of tqueue in the order every visit read selects them.
const QString kVisitColumns = QStringLiteral(
    "select _id, fdate_in, ftime_in, fdate_out, ftime_out, fphonenumber, fposttype, ftarif, fcena from "
    "tqueue ");

const QString kSnapshotColumns = QStringLiteral(
    "select fnamefileimage1, fnamefileimage2, ftime1, ftime2, ftarif1, ftarif0, fkolposts from tsystem ");

std::optional<QString> optionalText(const QVariant& v) {
    if (v.isNull())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> optionalNumber(const QVariant& v) {
    if (v.isNull())
        return std::nullopt;
    return v.toLongLong();
}

// Text as a bound value. Qt binds a null QString as SQL null; text the program writes is never null,
// so an empty path is stored as empty text.
QVariant text(const QString& v) {
    return v.isNull() ? QVariant(QStringLiteral("")) : QVariant(v);
}

QVariant nullable(const std::optional<QString>& v) {
    return v ? text(*v) : QVariant(QMetaType(QMetaType::QString));
}

QVariant nullable(const std::optional<qint64>& v) {
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::LongLong));
}

}  // namespace

Store::Store() : connectionName_(QStringLiteral("lavena-%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {}

Store::~Store() {
    {
        QSqlDatabase d = QSqlDatabase::database(connectionName_, false);
        if (d.isValid())
            d.close();
    }
    if (QSqlDatabase::contains(connectionName_))
        QSqlDatabase::removeDatabase(connectionName_);
}

void Store::open(const QString& path) {
    QSqlDatabase d = QSqlDatabase::contains(connectionName_)
                         ? QSqlDatabase::database(connectionName_, false)
                         : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    if (!d.isValid())
        throw DbError("The SQLite driver of Qt is not available");
    d.setDatabaseName(path);
    d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!d.open())
        throw DbError(engineMessage(d.lastError()).toStdString());
    path_ = path;
}

bool Store::isOpen() const {
    return db().isOpen();
}

QString Store::path() const {
    return path_;
}

QSqlDatabase Store::db() const {
    return QSqlDatabase::database(connectionName_, false);
}

QSqlQuery Store::prepare(const QString& sql) {
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(engineMessage(q.lastError()).toStdString());
    return q;
}

void Store::exec(QSqlQuery& q) {
    if (!q.exec()) {
        const QString message = engineMessage(q.lastError());
        q.finish();
        throw DbError(message.toStdString());
    }
}

void Store::execute(const QString& sql) {
    QSqlQuery q = prepare(sql);
    exec(q);
}

void Store::scanVisits(const QString& sql, const QVariantList& values,
                       const std::function<void(const Visit&)>& f) {
    // Visit lists run to a million rows (a year's period): they are read through the engine's own
    // interface on the same connection, which saves the driver's copy of every column into a
    // QVariant. Values are still bound, never spliced.
    const QVariant handle = db().driver()->handle();
    sqlite3* engine = handle.isValid() ? *static_cast<sqlite3* const*>(handle.constData()) : nullptr;
    if (!engine || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DbError("The database connection is not open");
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(engine, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK) {
        throw DbError(sqlite3_errmsg(engine));
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, &sqlite3_finalize);
    QList<QByteArray> texts;  // kept alive until the statement is done
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values.at(i);
        if (v.typeId() == QMetaType::QString) {
            texts.append(v.toString().toUtf8());
            sqlite3_bind_text(raw, i + 1, texts.last().constData(), int(texts.last().size()), SQLITE_STATIC);
        } else {
            sqlite3_bind_int64(raw, i + 1, v.toLongLong());
        }
    }
    const auto bytes = [raw](int column) {
        return reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
    };
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw DbError(sqlite3_errmsg(engine));
        Visit v;
        v.id = sqlite3_column_int64(raw, 0);
        v.dateIn = parseSqlDate(bytes(1), sqlite3_column_bytes(raw, 1));
        v.timeIn = parseSqlTime(bytes(2), sqlite3_column_bytes(raw, 2));
        v.dateOut = parseSqlDate(bytes(3), sqlite3_column_bytes(raw, 3));
        v.timeOut = parseSqlTime(bytes(4), sqlite3_column_bytes(raw, 4));
        v.phone = QString::fromUtf8(bytes(5), sqlite3_column_bytes(raw, 5));
        v.postType = sqlite3_column_int(raw, 6);
        v.tariffId = sqlite3_column_int64(raw, 7);
        if (sqlite3_column_type(raw, 8) != SQLITE_NULL) {
            v.price = QString::fromUtf8(bytes(8), sqlite3_column_bytes(raw, 8));
        }
        f(v);
    }
}

QVector<Visit> Store::readVisits(const QString& sql, const QVariantList& values) {
    QVector<Visit> out;
    scanVisits(sql, values, [&out](const Visit& v) { out.append(v); });
    return out;
}

// --- tsystem ---

QString Store::latestPicture(const QString& column) {
    // The column name is one of two fixed names, never a value from outside.
    QSqlQuery q = prepare(
        QStringLiteral("select %1 from tsystem where %1 is not null order by _id desc limit 1").arg(column));
    exec(q);
    const QString path = q.next() ? trimBlanks(q.value(0).toString()) : QString();
    q.finish();
    return path;
}

QString Store::latestEntryPicture() {
    return latestPicture(QStringLiteral("fnamefileimage1"));
}

QString Store::latestExitPicture() {
    return latestPicture(QStringLiteral("fnamefileimage2"));
}

std::optional<qint64> Store::latestPostsCount() {
    QSqlQuery q = prepare(QStringLiteral(
        "select fkolposts from tsystem where fkolposts is not null order by _id desc limit 1"));
    exec(q);
    std::optional<qint64> posts;
    if (q.next())
        posts = q.value(0).toLongLong();
    q.finish();
    return posts;
}

void Store::addEntryPicture(const QString& path) {
    QSqlQuery q = prepare(QStringLiteral("insert into tsystem (fnamefileimage1) values (?)"));
    q.addBindValue(text(path));
    exec(q);
}

void Store::addExitPicture(const QString& path) {
    QSqlQuery q = prepare(QStringLiteral("insert into tsystem (fnamefileimage2) values (?)"));
    q.addBindValue(text(path));
    exec(q);
}

void Store::addSnapshot(const SettingsSnapshot& s) {
    QSqlQuery q = prepare(QStringLiteral(
        "insert into tsystem (fnamefileimage1,fnamefileimage2,ftime1,ftime2,ftarif1,ftarif0,fkolposts) "
        "values (?,?,?,?,?,?,?)"));
    q.addBindValue(nullable(s.entryPicture));
    q.addBindValue(nullable(s.exitPicture));
    q.addBindValue(nullable(s.messageSeconds));
    q.addBindValue(nullable(s.openDelaySeconds));
    q.addBindValue(nullable(s.operatorTariffId));
    q.addBindValue(nullable(s.selfServiceTariffId));
    q.addBindValue(nullable(s.posts));
    exec(q);
}

QVector<SettingsSnapshot> Store::snapshots() {
    QSqlQuery q = prepare(kSnapshotColumns + QStringLiteral("order by _id"));
    exec(q);
    QVector<SettingsSnapshot> out;
    while (q.next()) {
        SettingsSnapshot s;
        s.entryPicture = optionalText(q.value(0));
        s.exitPicture = optionalText(q.value(1));
        s.messageSeconds = optionalNumber(q.value(2));
        s.openDelaySeconds = optionalNumber(q.value(3));
        s.operatorTariffId = optionalNumber(q.value(4));
        s.selfServiceTariffId = optionalNumber(q.value(5));
        s.posts = optionalNumber(q.value(6));
        out.append(s);
    }
    q.finish();
    return out;
}

// --- ttarifs ---

QVector<Tariff> Store::tariffs() {
    QSqlQuery q = prepare(QStringLiteral("select _id, fdescr, fcena from ttarifs order by _id"));
    exec(q);
    QVector<Tariff> out;
    while (q.next())
        out.append({q.value(0).toLongLong(), trimBlanks(q.value(1).toString()), q.value(2).toString()});
    q.finish();
    return out;
}

std::optional<Tariff> Store::tariff(qint64 id) {
    QSqlQuery q = prepare(QStringLiteral("select _id, fdescr, fcena from ttarifs where _id=?"));
    q.addBindValue(id);
    exec(q);
    std::optional<Tariff> t;
    if (q.next())
        t = Tariff{q.value(0).toLongLong(), trimBlanks(q.value(1).toString()), q.value(2).toString()};
    q.finish();
    return t;
}

qint64 Store::addTariff(const QString& description, const QString& price) {
    QSqlQuery q = prepare(QStringLiteral("insert into ttarifs (fdescr,fcena) values (?,?)"));
    q.addBindValue(text(trimBlanks(description)));
    q.addBindValue(text(price));
    exec(q);
    return q.lastInsertId().toLongLong();
}

int Store::changeTariffs(const QString& oldDescription, const QString& newDescription,
                         const QString& newPrice) {
    QSqlQuery q = prepare(QStringLiteral("update ttarifs set fdescr=?, fcena=? where fdescr=?"));
    q.addBindValue(text(trimBlanks(newDescription)));
    q.addBindValue(text(newPrice));
    q.addBindValue(text(oldDescription));
    exec(q);
    return q.numRowsAffected();
}

// --- tqueue ---

QVector<Visit> Store::openVisits(const QDate& day) {
    return readVisits(kVisitColumns + QStringLiteral("where ftime_out is null and fdate_in=? order by _id"),
                      {sqlDate(day)});
}

QVector<Visit> Store::openVisits(const QDate& day, PostType post) {
    return readVisits(
        kVisitColumns + QStringLiteral("where ftime_out is null and fdate_in=? and fposttype=? order by _id"),
        {sqlDate(day), int(post)});
}

QVector<Visit> Store::servedVisits(const QDate& day) {
    return readVisits(kVisitColumns + QStringLiteral("where fdate_out=? order by _id"), {sqlDate(day)});
}

std::optional<Visit> Store::openVisitOf(const QString& phone, const QDate& day) {
    const QVector<Visit> found = readVisits(
        kVisitColumns +
            QStringLiteral(
                "where fdate_in=? and fphonenumber=? and ftime_out is null order by _id desc limit 1"),
        {sqlDate(day), text(phone)});
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

qint64 Store::enterVisit(const QDate& day, const QTime& time, const QString& phone, PostType post,
                         qint64 tariffId) {
    QSqlQuery q = prepare(QStringLiteral(
        "insert into tqueue (fdate_in,ftime_in,fphonenumber,fposttype,ftarif) values (?,?,?,?,?)"));
    q.addBindValue(sqlDate(day));
    q.addBindValue(sqlTime(time));
    q.addBindValue(text(phone));
    q.addBindValue(int(post));
    q.addBindValue(tariffId);
    exec(q);
    return q.lastInsertId().toLongLong();
}

bool Store::settleVisit(qint64 visitId, const QDate& day, const QTime& time, const QString& price) {
    QSqlQuery q = prepare(QStringLiteral(
        "update tqueue set fcena=?, ftime_out=?, fdate_out=? where _id=? and ftime_out is null"));
    q.addBindValue(text(price));
    q.addBindValue(sqlTime(time));
    q.addBindValue(sqlDate(day));
    q.addBindValue(visitId);
    exec(q);
    return q.numRowsAffected() == 1;
}

void Store::scanVisitsLeftBetween(const QDate& first, const QDate& last, std::optional<PostType> post,
                                  const std::function<void(const Visit&)>& f) {
    QString sql = kVisitColumns + QStringLiteral("where fdate_out between ? and ?");
    QVariantList values = {sqlDate(first), sqlDate(last)};
    if (post) {
        sql += QStringLiteral(" and fposttype=?");
        values.append(int(*post));
    }
    scanVisits(sql + QStringLiteral(" order by _id"), values, f);
}

QVector<Visit> Store::visitsLeftBetween(const QDate& first, const QDate& last) {
    QVector<Visit> out;
    scanVisitsLeftBetween(first, last, std::nullopt, [&out](const Visit& v) { out.append(v); });
    return out;
}

QVector<Visit> Store::visitsLeftBetween(const QDate& first, const QDate& last, PostType post) {
    QVector<Visit> out;
    scanVisitsLeftBetween(first, last, post, [&out](const Visit& v) { out.append(v); });
    return out;
}

}  // namespace lavena
