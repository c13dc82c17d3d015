/*
 * SqlEngine stores the program's data through one named Qt SQL connection. Visits live in tqueue,
 * tariffs in ttarifs, settings snapshots in tsystem, and exit charges in tcharge, with the
 * cash-desk and barrier tables added by upgradeSchema. Every statement goes through one of three
 * paths: prepare for a fresh forward-only query, prepared for one cached in prepared_ under its
 * SQL text, or executeUnprepared for schema text. Failures throw a DbError built by failure from
 * the engine's message. Several members return fixed defaults or do nothing here; the rest call
 * reconnectIfLost before preparing and answered after each successful exchange. openConnection
 * must run before any query, and the destructor drops the cached statements before it closes the
 * connection.
 */
#include "store/engine.h"

#include <QAtomicInt>
#include <QMap>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "domain/texts.h"
#include "store/store.h"

namespace lavena {

// The tables that existingTables reports and rowCount accepts. Only names found in these lists are
// pasted into the SQL text of rowCount and copyTable.
const QStringList kTables = {QStringLiteral("tqueue"), QStringLiteral("ttarifs"), QStringLiteral("tsystem")};

const QString kChargeTable = QStringLiteral("tcharge");

// Created by upgrade step 3; copyTable accepts them alongside kTables and kChargeTable.
const QStringList kCashTables = {QStringLiteral("tshift"), QStringLiteral("tpayment"),
                                 QStringLiteral("tcashmove")};

// Created by upgrade step 4; copyTable also accepts these.
const QStringList kBarrierTables = {QStringLiteral("tbarrier"), QStringLiteral("tpassage")};

// Text as a bound value. Qt binds a null QString as SQL null; text the program writes is never null,
// so an empty path is stored as empty text.
QVariant boundText(const QString& v) {
    return v.isNull() ? QVariant(QStringLiteral("")) : QVariant(v);
}

QVariant nullable(const std::optional<QString>& v) {
    // An absent value becomes a null QVariant of type QString, so the driver binds a typed SQL
    // null. Present text goes through boundText, so an empty null QString is still stored as empty
    // text.
    return v ? boundText(*v) : QVariant(QMetaType(QMetaType::QString));
}

QVariant nullable(const std::optional<qint64>& v) {
    // An absent number becomes a null QVariant of type LongLong, which binds SQL null for a bigint
    // column.
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::LongLong));
}

QString dayStart(const QDate& day) {
    // The first moment of a day as text. Together with dayEnd it bounds a text comparison over
    // every moment of that day.
    return sqlDate(day) + QStringLiteral("T00:00:00");
}

// Every moment of the day sorts below its text: "T99" follows "T23:59:59".
QString dayEnd(const QDate& day) {
    return sqlDate(day) + QStringLiteral("T99");
}

// The key of the row an insert made: its result row when the insert returns one, else the driver's.
qint64 insertedKey(QSqlQuery& q) {
    // isSelect is true only when the insert carried a returning clause, that is when returningKey
    // is not empty. Here it is empty, so lastInsertId supplies the key.
    if (q.isSelect() && q.next())
        return q.value(0).toLongLong();
    return q.lastInsertId().toLongLong();
}

// The text ends in "from " so that callers append a table name and a clause. visitAt reads columns
// 0 to 8 in exactly this order, and the charge columns of the joined form start at index 9.
const QString kVisitColumns = QStringLiteral(
    "select _id, fdate_in, ftime_in, fdate_out, ftime_out, fphonenumber, fposttype, ftarif, fcena from ");

namespace {

// The same with the five columns of the visit's charge after them.
const QString kVisitWithChargeColumns = QStringLiteral(
    "select _id, fdate_in, ftime_in, fdate_out, ftime_out, fphonenumber, fposttype, ftarif, fcena, "
    "visit_id, free_min, bonus_kind, bonus, amount from ");

}  // namespace

namespace {

// Each SqlEngine takes the counter's previous value into its connection name, so engines get
// "lavena-0", "lavena-1" and so on. Because the increment is atomic, two engines built at the same
// moment never share a name.
QAtomicInt connectionCounter;

QString engineMessage(const QSqlError& e) {
    const QString engine = e.databaseText();
    // Uses the engine's own text when it gave one; otherwise it falls back to Qt's general error
    // text.
    return engine.isEmpty() ? e.text() : engine;
}

// The seven setting columns, in the order snapshots() reads them by index. The trailing space lets
// an order clause be appended directly.
const QString kSnapshotColumns = QStringLiteral(
    "select fnamefileimage1, fnamefileimage2, ftime1, ftime2, ftarif1, ftarif0, fkolposts from tsystem ");

std::optional<QString> optionalText(const QVariant& v) {
    // SQL null becomes none, which stays distinct from an empty text.
    if (v.isNull())
        return std::nullopt;
    return v.toString();
}

// A charge from five columns of a row from `first` on: visit_id, free_min, bonus_kind, bonus, amount.
Charge chargeAt(const QSqlQuery& q, int first) {
    // The text columns are passed on as UTF-8 bytes, so chargeOf can try the fast plainAmount
    // reader before any general parsing.
    return chargeOf(q.value(first).toLongLong(), q.value(first + 1).toLongLong(),
                    q.value(first + 2).toString().toUtf8(), q.value(first + 3).toLongLong(),
                    q.value(first + 4).toString().toUtf8());
}

// A visit from the first nine columns of a row, in the order of kVisitColumns.
Visit visitAt(const QSqlQuery& q) {
    Visit v;
    // Each field is taken by its position in kVisitColumns; a query that selects the columns in a
    // different order would fill the wrong fields.
    v.id = q.value(0).toLongLong();
    v.dateIn = parseSqlDate(q.value(1).toString());
    v.timeIn = parseSqlTime(q.value(2).toString());
    v.dateOut = parseSqlDate(q.value(3).toString());
    v.timeOut = parseSqlTime(q.value(4).toString());
    v.phone = q.value(5).toString();
    v.postType = q.value(6).toInt();
    v.tariffId = q.value(7).toLongLong();
    // The price stays text, and it is none when the column is SQL null.
    v.price = optionalText(q.value(8));
    return v;
}

std::optional<qint64> optionalNumber(const QVariant& v) {
    // SQL null becomes none rather than zero.
    if (v.isNull())
        return std::nullopt;
    return v.toLongLong();
}

// An amount as the program stores it ("450", "12.5", "-3.2575"), read without a detour through
// text; none for anything else, which the general reader then takes.
std::optional<Money> plainAmount(QByteArrayView t) {
    // The result is in ten-thousandths. For "12.5", the digits give units 125 with whole 2 and
    // decimals 1; three more factors of ten then give 125000. "450" has no point, so it is scaled
    // by four factors of ten to 4500000. "-3.2575" already has four decimals and becomes -32575.
    qsizetype i = 0;
    const bool negative = !t.isEmpty() && t[0] == '-';
    if (negative)
        ++i;
    std::int64_t units = 0;
    // whole counts the digits before the point. decimals stays -1 until a point is seen, then
    // counts the digits after it.
    int whole = 0, decimals = -1;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        // Only the first point is accepted. A second one falls through to the digit test and
        // returns none.
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        // Returns none for any non-digit, for a sixteenth whole digit, and for a fifth decimal.
        // For example, "1.23456" fails on its "6".
        if (c < '0' || c > '9' || whole > 14 || decimals == 4)
            return std::nullopt;
        units = units * 10 + (c - '0');
        decimals < 0 ? ++whole : ++decimals;
    }
    // "-" or ".5" has no whole digit, and "5." has a point with no decimal after it. All of these
    // return none and are left to Money::parse.
    if (whole == 0 || decimals == 0)
        return std::nullopt;
    // Scales to four decimals; std::max turns the -1 of "no point" into zero, so a whole number
    // gets all four factors.
    for (int d = std::max(decimals, 0); d < 4; ++d)
        units *= 10;
    return Money::fromUnits(negative ? -units : units);
}

}  // namespace

Money storedAmount(QByteArrayView amount) {
    const std::optional<Money> plain = plainAmount(amount);
    // Anything plainAmount refuses is parsed with the C locale, so the point is always the decimal
    // separator. Text that parses neither way gives a default Money.
    return plain ? *plain : Money::parse(QString::fromUtf8(amount), QLocale::c()).value_or(Money());
}

// A bonus of a kind this program does not know is none.
Charge chargeOf(qint64 visitId, qint64 freeMinutes, QByteArrayView bonusKind, qint64 bonus,
                QByteArrayView amount) {
    Charge c;
    c.visitId = visitId;
    c.freeMinutes = int(freeMinutes);
    // The bonus is set only when the stored kind names a known BonusKind; otherwise the stored
    // bonus number is dropped.
    if (const std::optional<BonusKind> kind = bonusKindNamed(QUtf8StringView(bonusKind)))
        c.bonus = Bonus{*kind, int(bonus)};
    c.amount = storedAmount(amount);
    return c;
}

SqlEngine::SqlEngine()
    : connectionName_(QStringLiteral("lavena-%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {}

SqlEngine::~SqlEngine() {
    prepared_.clear();  // the statements go before their connection
    {
        // The handle lives in its own block so that it is released before removeDatabase runs. Qt
        // warns when a connection is removed while a QSqlDatabase copy of it still exists.
        QSqlDatabase d = QSqlDatabase::database(connectionName_, false);
        if (d.isValid())
            d.close();
    }
    // removeDatabase runs only for a name that was ever added, so an engine that never opened a
    // connection still destroys cleanly.
    if (QSqlDatabase::contains(connectionName_))
        QSqlDatabase::removeDatabase(connectionName_);
}

void SqlEngine::openConnection(const QString& driver, const QString& databaseName, const QString& options) {
    // The lambda captures by reference, which holds only because configure runs within this call.
    openConnection(driver, [&](QSqlDatabase& d) {
        d.setDatabaseName(databaseName);
        d.setConnectOptions(options);
    });
}

void SqlEngine::openConnection(const QString& driver, const std::function<void(QSqlDatabase&)>& configure) {
    // A name already registered is reused, so opening again after a close keeps the same
    // connection name. Otherwise the connection is added with the given driver.
    QSqlDatabase d = QSqlDatabase::contains(connectionName_)
                         ? QSqlDatabase::database(connectionName_, false)
                         : QSqlDatabase::addDatabase(driver, connectionName_);
    // An invalid handle means Qt could not load the named driver.
    if (!d.isValid())
        throw DbError(QStringLiteral("The %1 driver of Qt is not available").arg(driver).toStdString());
    // The settings are applied before open, since Qt reads the database name and connect options
    // when it opens.
    configure(d);
    if (!d.open())
        throw failure(d.lastError());
}

std::optional<qint64> SqlEngine::dataVersion() {
    // Answers none: this engine offers no version number for the data.
    return std::nullopt;
}

std::optional<std::pair<qint64, qint64>> SqlEngine::visitCountsOfDay(const QDate& day) {
    // Two counts off the date indexes, in one statement so that both see the same moment.
    QSqlQuery& q =
        prepared(QStringLiteral("select (select count(*) from tqueue where fdate_in=?), (select count(*) "
                                "from tqueue where fdate_out=?)"));
    q.bindValue(0, sqlDate(day));
    q.bindValue(1, sqlDate(day));
    exec(q);
    std::optional<std::pair<qint64, qint64>> counts;
    // With no result row the answer is none, not a pair of zeros.
    if (q.next())
        counts = std::pair(q.value(0).toLongLong(), q.value(1).toLongLong());
    // finish releases the result of the cached statement before its next use.
    q.finish();
    return counts;
}

bool SqlEngine::isOpen() const {
    return db().isOpen();
}

QSqlDatabase SqlEngine::db() const {
    return QSqlDatabase::database(connectionName_, false);
}

// The SQL type of every column that holds a visit key, such as tcharge.visit_id and the shift,
// visit and barrier references in steps 3 and 4.
QString SqlEngine::visitKeyType() const {
    return QStringLiteral("bigint");
}

QString SqlEngine::keyColumn() const {
    // Pasted as the first column definition of each table created in steps 3 and 4.
    return QStringLiteral("_id integer primary key autoincrement");
}

QString SqlEngine::momentType() const {
    // The column type of every moment column (opened_at, paid_at and so on) in steps 3 and 4.
    return QStringLiteral("text");
}

QString SqlEngine::returningKey() const {
    // Empty, so inserts carry no returning clause and insertedKey reads the driver's last insert
    // id.
    return {};
}

// Does nothing here; prepare, prepared, createSchema, existingTables, inTransaction and
// upgradeSchema call it before they use the connection.
void SqlEngine::reconnectIfLost() {}

// Does nothing here; it is called after each successful prepare, exec and copy batch.
void SqlEngine::answered() {}

void SqlEngine::useBegins() {}

void SqlEngine::useEnds() {}

// Answers none: this engine has no separate check of whether a server answers.
std::optional<bool> SqlEngine::serverAnswers() const {
    return std::nullopt;
}

void SqlEngine::forgetPrepared() {
    // The next prepared call for any text prepares it anew.
    prepared_.clear();
}

// Builds the error but does not throw it; every caller throws the result itself.
DbError SqlEngine::failure(const QSqlError& error) {
    return DbError(engineMessage(error).toStdString());
}

QSqlQuery SqlEngine::prepare(const QString& sql) {
    reconnectIfLost();
    QSqlQuery q(db());
    // Forward-only lets the driver hand rows over as it reads them instead of keeping them all for
    // scrolling. Every reader here only walks forward with next.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw failure(q.lastError());
    answered();
    return q;
}

QSqlQuery& SqlEngine::prepared(const QString& sql) {
    reconnectIfLost();  // may forget every prepared statement: look this one up only afterwards
    auto found = prepared_.find(sql);
    if (found == prepared_.end())
        found = prepared_.emplace(sql, std::make_unique<QSqlQuery>(prepare(sql))).first;
    return *found->second;
}

QSqlQuery& SqlEngine::ready(const QString& sql, const QVariantList& values) {
    QSqlQuery& q = prepared(sql);
    // Binds by position onto the cached statement. The statement comes back with its result open,
    // and the caller reads it and then finishes it.
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    exec(q);
    return q;
}

QSqlQuery SqlEngine::query(const QString& sql, const QVariantList& values) {
    QSqlQuery q = prepare(sql);
    // A fresh statement binds in order, so values must follow the order of the placeholders.
    for (const QVariant& v : values)
        q.addBindValue(v);
    exec(q);
    return q;
}

void SqlEngine::exec(QSqlQuery& q) {
    // The error is taken first, and the statement is then finished so that a cached statement is
    // not left active before the throw.
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        q.finish();
        throw failure(error);
    }
    answered();
}

void SqlEngine::execute(const QString& sql) {
    QSqlQuery q = prepare(sql);
    exec(q);
}

void SqlEngine::createSchema() {
    reconnectIfLost();
    // schemaStatements runs unprepared, like the upgrade steps.
    executeUnprepared(schemaStatements());
}

void SqlEngine::executeUnprepared(const QStringList& statements) {
    // Run as they are, not prepared: a server may not prepare a statement that creates a table.
    for (const QString& sql : statements) {
        QSqlQuery q(db());
        // Stops at the first failing statement. Statements before it have already run, since
        // nothing here wraps them in a transaction.
        if (!q.exec(sql))
            throw failure(q.lastError());
        answered();
    }
}

QStringList SqlEngine::existingTables() {
    // The driver's own catalogue look-up works on every engine; only the program's tables count.
    reconnectIfLost();
    const QStringList all = db().tables(QSql::Tables);
    QStringList found;
    for (const QString& name : kTables) {
        // Matching ignores case, but the names come back spelled as in kTables and in its order.
        if (all.contains(name, Qt::CaseInsensitive))
            found.append(name);
    }
    return found;
}

qint64 SqlEngine::rowCount(const QString& table) {
    // Only the three kTables names are accepted here, because the name is pasted into the SQL.
    if (!kTables.contains(table))
        throw DbError(("No such table: " + table.toStdString()));
    QSqlQuery q = prepare(QStringLiteral("select count(*) from ") + table);
    exec(q);
    // An answer with no row counts as zero.
    const qint64 n = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return n;
}

// Does nothing here; this engine needs no step after rows are copied with their keys.
void SqlEngine::advanceKeys() {}

qint64 SqlEngine::copyTable(const QString& table, SqlEngine& target) {
    if (!kTables.contains(table) && table != kChargeTable && !kCashTables.contains(table) &&
        !kBarrierTables.contains(table))
        throw DbError(("No such table: " + table.toStdString()));
    // The column list comes from the source table, so the target table must have columns of the
    // same names.
    const QSqlRecord record = db().record(table);
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns.append(record.fieldName(i));
    const QString list = columns.join(QLatin1Char(','));
    // tcharge is keyed by visit_id; every other accepted table by _id. The rows are copied in key
    // order.
    const QString key = table == kChargeTable ? QStringLiteral("visit_id") : QStringLiteral("_id");
    QSqlQuery from = prepare(QStringLiteral("select %1 from %2 order by %3").arg(list, table, key));
    exec(from);
    // Rows travel in batches: one statement per row would cost a round trip per row on a server.
    constexpr int kBatch = 200;
    // One row's placeholder group, such as "(?,?,?)" for three columns.
    QString one = QStringLiteral("(");
    for (qsizetype c = 0; c < columns.size(); ++c)
        one += c == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    one += QLatin1Char(')');
    // For three columns and two rows this builds "insert into t (a,b,c) values (?,?,?),(?,?,?)".
    const auto insertOf = [&](int rows) {
        QString sql = QStringLiteral("insert into ") + table + QStringLiteral(" (") + list +
                      QStringLiteral(") values ");
        for (int r = 0; r < rows; ++r) {
            if (r > 0)
                sql += QLatin1Char(',');
            sql += one;
        }
        return sql;
    };
    QVariantList pending;
    qint64 copied = 0;
    const auto flush = [&](int rows) {
        // The insert is prepared on the target's connection and cached there under its text. A
        // table of 450 rows, for example, flushes 200, 200 and then 50, leaving two insert texts
        // in the target's cache.
        QSqlQuery& q = target.prepared(insertOf(rows));
        // pending holds the columns of every row in the batch back to back, so index i lines up
        // with the i-th placeholder of the built insert.
        for (int i = 0; i < pending.size(); ++i)
            q.bindValue(i, pending.at(i));
        target.exec(q);
        q.finish();
        pending.clear();
        answered();  // the rows kept coming from here too
    };
    int inBatch = 0;
    while (from.next()) {
        for (int c = 0; c < columns.size(); ++c)
            pending.append(from.value(c));
        ++copied;
        // A full batch is sent while the source query is still being read.
        if (++inBatch == kBatch) {
            flush(inBatch);
            inBatch = 0;
        }
    }
    from.finish();
    // The remaining rows, fewer than a batch, go in one last shorter insert. An empty table sends
    // nothing and returns 0.
    if (inBatch > 0)
        flush(inBatch);
    return copied;
}

void SqlEngine::copyInto(const QString&) {
    // Always throws here; this engine copies its whole database only through copyTable.
    throw DbError("This database is copied with the server's own tools");
}

QString SqlEngine::integrityCheck() {
    // Always reports "ok": this engine runs no check of its own.
    return QStringLiteral("ok");
}

void SqlEngine::inTransaction(const std::function<void()>& work) {
    reconnectIfLost();
    beginTransaction();
    // Any exception from work or from commit rolls the transaction back and is rethrown unchanged.
    try {
        work();
        commitTransaction();
    } catch (...) {
        rollbackTransaction();
        throw;
    }
}

void SqlEngine::beginTransaction() {
    QSqlDatabase d = db();
    if (!d.transaction())
        throw failure(d.lastError());
}

void SqlEngine::commitTransaction() {
    QSqlDatabase d = db();
    if (!d.commit())
        throw failure(d.lastError());
}

void SqlEngine::rollbackTransaction() {
    // Its result is ignored, so a failing rollback never hides the exception that inTransaction
    // rethrows.
    db().rollback();
}

void SqlEngine::readVisits(const QString& sql, const QVariantList& values, bool withCharges,
                           qsizetype batchRows, const TakeVisits& take) {
    QSqlQuery q = query(sql, values);
    // Rows are gathered through VisitBatcher with batchRows and take; rowDone follows each row,
    // and finish follows the last one.
    VisitBatcher batches(batchRows, take);
    while (q.next()) {
        batches.batch().rows.append(visitAt(q));
        // In the joined form a visit without a charge has a null visit_id at column 9 from the
        // left join, so no charge is added for it.
        if (withCharges && !q.value(9).isNull())
            batches.batch().charges.append(chargeAt(q, 9));
        batches.rowDone();
    }
    q.finish();
    batches.finish();
}

QString SqlEngine::visitTable(const VisitFilter&) {
    // The trailing space matters because the where clause is appended directly after the table
    // name.
    return QStringLiteral("tqueue ");
}

bool SqlEngine::coversMuchOfTable(const VisitFilter& filter) {
    // Only a LeftBetween period with first not after last is measured; every other filter answers
    // false.
    if (filter.kind != VisitFilter::LeftBetween || filter.first > filter.last)
        return false;
    // Each in a query of its own: an engine reads a lone min() or max() off the end of the index,
    // but SQLite scans the whole index for the two together.
    QSqlQuery q = query(
        QStringLiteral("select (select min(fdate_out) from tqueue), (select max(fdate_out) from tqueue)"),
        {});
    QDate low, high;
    if (q.next()) {
        low = parseSqlDate(q.value(0).toString());
        high = parseSqlDate(q.value(1).toString());
    }
    q.finish();
    // An empty table gives null bounds, which parse to invalid dates, and then the answer is
    // false.
    if (!low.isValid() || !high.isValid())
        return false;
    const qint64 span = low.daysTo(high) + 1;
    const qint64 covered = std::max(filter.first, low).daysTo(std::min(filter.last, high)) + 1;
    // True when the period covers more than a quarter of the table's days. With 100 days stored, a
    // period of 30 of them gives 120 > 100, which is true; 20 days give 80, which is false. A
    // period outside the stored days gives a covered count of zero or less, which is false.
    return covered * 4 > span;
}

std::vector<qint64> SqlEngine::keyParts(const VisitFilter& filter, int parts) {
    // Fewer visits read at once in less time than a second connection takes to open.
    constexpr qint64 kFewestKeys = 50000;
    // Asking for fewer than two parts, or a period that is not much of the table, gets no bounds.
    if (parts < 2 || !coversMuchOfTable(filter))
        return {};
    // Such a period is read through the table in key order: keys evenly apart part that work.
    QSqlQuery q =
        query(QStringLiteral("select (select min(_id) from tqueue), (select max(_id) from tqueue)"), {});
    std::vector<qint64> bounds;
    // Both bounds are null only in an empty table, which gets no bounds.
    if (q.next() && !q.value(0).isNull() && !q.value(1).isNull()) {
        const qint64 low = q.value(0).toLongLong();
        const qint64 high = q.value(1).toLongLong();
        if (high - low >= kFewestKeys) {
            // (high - low) * k / parts, without the product's overflow near the largest keys
            const qint64 step = (high - low) / parts, rest = (high - low) % parts;
            for (int k = 1; k < parts; ++k)
                bounds.push_back(low + step * k + rest * k / parts);
        }
    }
    q.finish();
    return bounds;
}

std::optional<Visit> SqlEngine::openVisitOf(const QString& phone, const QDate& day) {
    // The filter's kind limits the answer to the newest visit of the phone that entered on day and
    // has not left.
    VisitFilter filter{VisitFilter::LatestOpenOfPhone, day, {}, std::nullopt, phone};
    const VisitRows rows = visits(filter);
    if (rows.size() == 0)
        return std::nullopt;
    return rows.at(0);
}

VisitRows SqlEngine::visits(const VisitFilter& filter, const KeyRange& keys) {
    VisitRows rows;
    // The rows handed to take replace the collected ones, and only these rows are returned.
    visits(
        filter, false, 0, [&rows](VisitBatch& all) { rows = std::move(all.rows); }, keys);
    return rows;
}

void SqlEngine::visits(const VisitFilter& filter, bool withCharges, qsizetype batchRows,
                       const TakeVisits& take, const KeyRange& keys) {
    QString where;
    // Most kinds bind the first date first. ById replaces the whole list, so its one placeholder
    // gets the id.
    QVariantList values = {sqlDate(filter.first)};
    QString order = QStringLiteral(" order by _id");
    switch (filter.kind) {
        case VisitFilter::OpenOnDay:
            where = QStringLiteral("where ftime_out is null and fdate_in=?");
            break;
        case VisitFilter::ServedOnDay:
            where = QStringLiteral("where fdate_out=?");
            break;
        case VisitFilter::LatestOpenOfPhone:
            where = QStringLiteral("where fdate_in=? and fphonenumber=? and ftime_out is null");
            values.append(boundText(filter.phone));
            // Descending order with limit 1 keeps only the newest open visit.
            order = QStringLiteral(" order by _id desc limit 1");
            break;
        case VisitFilter::LeftBetween:
            where = QStringLiteral("where fdate_out between ? and ?");
            values.append(sqlDate(filter.last));
            break;
        case VisitFilter::ById:
            where = QStringLiteral("where _id=?");
            values = {filter.id};
            break;
    }
    // Each condition added below appends its value in the same order, keeping the placeholders and
    // the values aligned.
    if (filter.post) {
        where += QStringLiteral(" and fposttype=?");
        values.append(int(*filter.post));
    }
    if (keys.above) {
        where += QStringLiteral(" and _id>?");
        values.append(*keys.above);
    }
    if (keys.upTo) {
        where += QStringLiteral(" and _id<=?");
        values.append(*keys.upTo);
    }
    // tcharge has no column of tqueue's name: the visit's columns need no table's name before them.
    const QString select = withCharges && !readsChargesBesideRows()
                               ? QString(kVisitWithChargeColumns + visitTable(filter) +
                                         QStringLiteral("left join tcharge on visit_id=_id "))
                               : QString(kVisitColumns + visitTable(filter));
    readVisits(select + where + order, values, withCharges, batchRows, take);
}

// --- tsystem ---

std::optional<QString> SqlEngine::latestText(const QString& column) {
    // The column name is one of two fixed names, never a value from outside.
    QSqlQuery q = prepare(
        QStringLiteral("select %1 from tsystem where %1 is not null order by _id desc limit 1").arg(column));
    exec(q);
    std::optional<QString> value;
    // Rows in tsystem are only ever inserted, so the newest row with a non-null value in the
    // column holds the current setting. The answer is none when no row has one.
    if (q.next())
        value = q.value(0).toString();
    q.finish();
    return value;
}

std::optional<qint64> SqlEngine::latestPostsCount() {
    QSqlQuery q = prepare(QStringLiteral(
        "select fkolposts from tsystem where fkolposts is not null order by _id desc limit 1"));
    exec(q);
    std::optional<qint64> posts;
    // The newest non-null count wins; the answer is none when no row sets it.
    if (q.next())
        posts = q.value(0).toLongLong();
    q.finish();
    return posts;
}

std::optional<qint64> SqlEngine::latestTariffId(const QString& column) {
    // A zero tariff id is skipped like a null, so an older non-zero id is still found.
    QSqlQuery q = prepare(
        QStringLiteral("select %1 from tsystem where %1 is not null and %1 <> 0 order by _id desc limit 1")
            .arg(column));
    exec(q);
    std::optional<qint64> id;
    if (q.next())
        id = q.value(0).toLongLong();
    q.finish();
    return id;
}

void SqlEngine::addPicture(const QString& column, const QString& path) {
    // The new row sets only this column. Its other columns are null, so the latest* look-ups skip
    // the row for those settings.
    QSqlQuery q = prepare(QStringLiteral("insert into tsystem (%1) values (?)").arg(column));
    q.addBindValue(boundText(path));
    exec(q);
}

void SqlEngine::addSnapshot(const SettingsSnapshot& s) {
    QSqlQuery q = prepare(QStringLiteral(
        "insert into tsystem (fnamefileimage1,fnamefileimage2,ftime1,ftime2,ftarif1,ftarif0,fkolposts) "
        "values (?,?,?,?,?,?,?)"));
    // Every absent field is bound as a typed SQL null, and the latest* look-ups pass over it.
    q.addBindValue(nullable(s.entryPicture));
    q.addBindValue(nullable(s.exitPicture));
    q.addBindValue(nullable(s.messageSeconds));
    q.addBindValue(nullable(s.openDelaySeconds));
    q.addBindValue(nullable(s.operatorTariffId));
    q.addBindValue(nullable(s.selfServiceTariffId));
    q.addBindValue(nullable(s.posts));
    exec(q);
}

QVector<SettingsSnapshot> SqlEngine::snapshots() {
    // Rows come in insertion order, oldest first; each absent column becomes none.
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

QVector<Tariff> SqlEngine::tariffs() {
    QSqlQuery q = prepare(QStringLiteral("select _id, fdescr, fcena from ttarifs order by _id"));
    exec(q);
    QVector<Tariff> out;
    while (q.next())
        out.append({q.value(0).toLongLong(), trimBlanks(q.value(1).toString()), q.value(2).toString()});
    q.finish();
    return out;
}

// These statements are kept as fixed members so that prepared finds the same cached statement on
// every call.
const QString SqlEngine::kTariffById = QStringLiteral("select _id, fdescr, fcena from ttarifs where _id=?");
const QString SqlEngine::kSettleVisit =
    QStringLiteral("update tqueue set fcena=?, ftime_out=?, fdate_out=? where _id=? and ftime_out is null");
const QString SqlEngine::kAddCharge =
    QStringLiteral("insert into tcharge (visit_id, free_min, bonus_kind, bonus, amount) values (?,?,?,?,?)");

std::optional<Tariff> SqlEngine::tariff(qint64 id) {
    QSqlQuery& q = prepared(kTariffById);
    q.bindValue(0, id);
    exec(q);
    std::optional<Tariff> t;
    if (q.next())
        t = Tariff{q.value(0).toLongLong(), trimBlanks(q.value(1).toString()), q.value(2).toString()};
    q.finish();
    return t;
}

qint64 SqlEngine::addTariff(const QString& description, const QString& price) {
    // The description is trimmed before storing, and the new key comes from insertedKey.
    QSqlQuery q = prepare(QStringLiteral("insert into ttarifs (fdescr,fcena) values (?,?)") + returningKey());
    q.addBindValue(boundText(trimBlanks(description)));
    q.addBindValue(boundText(price));
    exec(q);
    return insertedKey(q);
}

int SqlEngine::changeTariffs(const QString& oldDescription, const QString& newDescription,
                             const QString& newPrice) {
    // Every row with exactly the old description is changed, and the old description is matched
    // untrimmed.
    QSqlQuery q = prepare(QStringLiteral("update ttarifs set fdescr=?, fcena=? where fdescr=?"));
    q.addBindValue(boundText(trimBlanks(newDescription)));
    q.addBindValue(boundText(newPrice));
    q.addBindValue(boundText(oldDescription));
    exec(q);
    // The answer is the number of tariffs changed, which can be zero or more than one.
    return q.numRowsAffected();
}

// --- tqueue ---

qint64 SqlEngine::enterVisit(const QDate& day, const QTime& time, const QString& phone, PostType post,
                             qint64 tariffId) {
    // The exit columns and the price stay null, which is what makes the visit open: OpenOnDay and
    // LatestOpenOfPhone look for a null ftime_out.
    QSqlQuery& q = prepared(
        QStringLiteral(
            "insert into tqueue (fdate_in,ftime_in,fphonenumber,fposttype,ftarif) values (?,?,?,?,?)") +
        returningKey());
    q.bindValue(0, sqlDate(day));
    q.bindValue(1, sqlTime(time));
    q.bindValue(2, boundText(phone));
    q.bindValue(3, int(post));
    q.bindValue(4, tariffId);
    exec(q);
    const qint64 id = insertedKey(q);
    q.finish();
    return id;
}

// Only a visit that is still open is settled. A second settle of the same visit changes no row and
// returns false.
bool SqlEngine::settleVisit(qint64 visitId, const QDate& day, const QTime& time, const QString& price) {
    QSqlQuery& q = prepared(kSettleVisit);
    q.bindValue(0, boundText(price));
    q.bindValue(1, sqlTime(time));
    q.bindValue(2, sqlDate(day));
    q.bindValue(3, visitId);
    exec(q);
    const bool settled = q.numRowsAffected() == 1;
    q.finish();
    return settled;
}

int SqlEngine::settledVisitsOf(const QString& phone, const QDate& first, const QDate& last) {
    QSqlQuery& q = prepared(
        QStringLiteral("select count(*) from tqueue where fphonenumber=? and fdate_out between ? and ?"));
    q.bindValue(0, boundText(phone));
    q.bindValue(1, sqlDate(first));
    q.bindValue(2, sqlDate(last));
    exec(q);
    const int n = q.next() ? q.value(0).toInt() : 0;
    q.finish();
    return n;
}

// Does nothing here.
void SqlEngine::holdPhone(const QString&) {}

// Does nothing here.
void SqlEngine::hold(const QString&) {}

QStringList SqlEngine::afterUpgradeStep(int) const {
    // Returns no statements here; upgradeSchema runs this list after each step's own statements.
    return {};
}

void SqlEngine::addCharge(const Charge& c) {
    QSqlQuery& q = prepared(kAddCharge);
    q.bindValue(0, c.visitId);
    q.bindValue(1, c.freeMinutes);
    // A missing bonus binds typed nulls for both its kind and its value.
    if (c.bonus) {
        q.bindValue(2, QString(bonusKindName(c.bonus->kind)));
        q.bindValue(3, c.bonus->value);
    } else {
        q.bindValue(2, QVariant(QMetaType(QMetaType::QString)));
        q.bindValue(3, QVariant(QMetaType(QMetaType::Int)));
    }
    // With a point, whatever the locale: other programs read this column.
    q.bindValue(4, c.amount.toText(QLocale::c()));
    exec(q);
    q.finish();
}

std::optional<Charge> SqlEngine::charge(qint64 visitId) {
    QSqlQuery& q = prepared(
        QStringLiteral("select visit_id, free_min, bonus_kind, bonus, amount from tcharge where visit_id=?"));
    q.bindValue(0, visitId);
    exec(q);
    std::optional<Charge> found;
    // The answer is none when the visit has no charge row.
    if (q.next())
        found = chargeAt(q, 0);
    q.finish();
    return found;
}

PaidTotal SqlEngine::paidLeftBetween(const QDate& first, const QDate& last, std::optional<PostType> post,
                                     bool withCharges) {
    // Summed by the engine in whole ten-thousandths, which every engine adds exactly; an amount is
    // stored with at most four decimals.
    QString sql =
        withCharges
            ? QStringLiteral(
                  "select count(*), count(c.visit_id), "
                  "cast(coalesce(sum(round(cast(c.amount as numeric)*10000)),0) as bigint), "
                  "count(c.bonus_kind) from tqueue q left join tcharge c on c.visit_id=q._id "
                  "where q.fdate_out between ? and ?")
            : QStringLiteral("select count(*), 0, 0, 0 from tqueue q where q.fdate_out between ? and ?");
    QVariantList values = {sqlDate(first), sqlDate(last)};
    if (post) {
        sql += QStringLiteral(" and q.fposttype=?");
        values.append(int(*post));
    }
    QSqlQuery q = query(sql, values);
    PaidTotal total;
    if (q.next()) {
        total.visits = q.value(0).toLongLong();
        // count(c.visit_id) counts only the visits that have a charge, and count(c.bonus_kind)
        // only the charges with a bonus kind. An amount of "12.5" adds 125000 units to the sum.
        total.known = q.value(1).toLongLong();
        total.paid = Money::fromUnits(q.value(2).toLongLong());
        total.bonuses = q.value(3).toLongLong();
    }
    q.finish();
    return total;
}

ChargeRows SqlEngine::charges(qint64 firstVisitId, qint64 lastVisitId) {
    // Both visit ids are inclusive, and the charges come in visit order.
    return readCharges(QStringLiteral("select visit_id, free_min, bonus_kind, bonus, amount from tcharge "
                                      "where visit_id between ? and ? order by visit_id"),
                       {firstVisitId, lastVisitId});
}

PaidTotal SqlEngine::paidOfRows(const VisitRows& rows, bool withCharges) {
    PaidTotal total;
    // With no rows, or with charges not wanted, only the count of visits is filled.
    if (rows.size() == 0 || !withCharges) {
        total.visits = rows.size();
        return total;
    }
    // The first and last ids bound the range, which covers every row when the rows are in
    // ascending key order, as visits() reads them.
    const ChargeRows stored = charges(rows.id(0), rows.id(rows.size() - 1));
    qsizetype next = 0;
    // next carries the search position from one id to the next, so each lookup continues where the
    // last stopped.
    for (qsizetype i = 0; i < rows.size(); ++i)
        total.add(stored.findFrom(rows.id(i), next));
    return total;
}

ChargeRows SqlEngine::readCharges(const QString& sql, const QVariantList& values) {
    QSqlQuery q = query(sql, values);
    ChargeRows rows;
    while (q.next())
        rows.append(chargeAt(q, 0));
    q.finish();
    return rows;
}

QVector<CustomerVisit> SqlEngine::visitsOfPhone(const QString& phone, bool withCharges) {
    // The joined form names its columns with table aliases, and its charge columns start at index
    // 9 like kVisitWithChargeColumns.
    const QString sql =
        withCharges ? QStringLiteral(
                          "select q._id, q.fdate_in, q.ftime_in, q.fdate_out, q.ftime_out, q.fphonenumber, "
                          "q.fposttype, q.ftarif, q.fcena, c.visit_id, c.free_min, c.bonus_kind, c.bonus, "
                          "c.amount from tqueue q left join tcharge c on c.visit_id=q._id "
                          "where q.fphonenumber=? order by q._id")
                    : kVisitColumns + QStringLiteral("tqueue where fphonenumber=? order by _id");
    QSqlQuery q = prepare(sql);
    q.addBindValue(boundText(phone));
    exec(q);
    QVector<CustomerVisit> out;
    while (q.next()) {
        CustomerVisit v;
        v.visit = visitAt(q);
        // A visit with no charge keeps its charge unset.
        if (withCharges && !q.value(9).isNull())
            v.charge = chargeAt(q, 9);
        out.append(v);
    }
    q.finish();
    return out;
}

qint64 SqlEngine::forgetPhonesLeftBefore(const QDate& day, const QString& marker, int most) {
    // A batch at a time, each its own short transaction, so that the gates never wait long for it.
    QSqlQuery q = prepare(QStringLiteral(
        "update tqueue set fphonenumber=? where _id in (select _id from tqueue where fdate_out < ? "
        "and fphonenumber<>? order by _id limit ?)"));
    q.addBindValue(boundText(marker));
    q.addBindValue(sqlDate(day));
    q.addBindValue(boundText(marker));
    q.addBindValue(most);
    exec(q);
    // The answer is the number of visits changed in this batch, at most most.
    const qint64 n = q.numRowsAffected();
    q.finish();
    return n;
}

qint64 SqlEngine::forgetPhone(const QString& phone, const QString& marker) {
    // Only visits that left: a car still in service needs its number to leave.
    QSqlQuery q = prepare(
        QStringLiteral("update tqueue set fphonenumber=? where fphonenumber=? and ftime_out is not null"));
    q.addBindValue(boundText(marker));
    q.addBindValue(boundText(phone));
    exec(q);
    const qint64 n = q.numRowsAffected();
    q.finish();
    return n;
}

bool SqlEngine::eraseFreedSpace() {
    // Always reports success: this engine does no erasing of its own.
    return true;
}

// --- the tables' version ---

int SqlEngine::schemaVersion() {
    // The table list is read straight from the driver, not through prepare, so answered is called
    // here by hand.
    const QStringList tables = db().tables(QSql::Tables);
    answered();
    if (tables.contains(QStringLiteral("tschema"), Qt::CaseInsensitive)) {
        QSqlQuery q = prepare(QStringLiteral("select max(fversion) from tschema"));
        exec(q);
        // An empty tschema gives a null max, which reads as 0 and is then raised to 1.
        const int version = q.next() ? q.value(0).toInt() : 1;
        q.finish();
        return std::max(version, 1);
    }
    // A database with tqueue but no tschema predates version tracking and counts as version 1.
    // With neither table the answer is 0.
    return tables.contains(QStringLiteral("tqueue"), Qt::CaseInsensitive) ? 1 : 0;
}

void SqlEngine::upgradeSchema(int to) {
    reconnectIfLost();
    const int from = schemaVersion();
    // A database written by a newer program is refused before anything is changed.
    if (from > to) {
        throw DbError(QStringLiteral("База данных записана более новой версией программы (версия таблиц %1, "
                                     "эта программа знает до %2): обновите программу.")
                          .arg(from)
                          .arg(to)
                          .toStdString());
    }
    if (from == to)
        return;
    // Each step only adds: the three tables, and every program or file that reads them, stay as
    // they were. Plain SQL that every engine takes.
    const QMap<int, QStringList> steps = {
        {2,
         {
             // What each exit charged, beside the visit it belongs to.
             QStringLiteral("create table tcharge (visit_id %1 primary key, free_min integer, "
                            "bonus_kind text, bonus integer, amount text)")
                 .arg(visitKeyType()),
             // A phone's own visits, for the exit's look-up and the bonus count, without reading
             // the whole day.
             QStringLiteral("create index tqueue_phone_in on tqueue (fphonenumber, fdate_in)"),
             QStringLiteral("create index tqueue_phone_out on tqueue (fphonenumber, fdate_out)"),
             // Its first column serves every look-up the index on the phone alone served, which
             // only cost every entry one more page to write.
             QStringLiteral("drop index if exists tqueue_fphonenumber"),
             QStringLiteral("create table tschema (fversion integer not null)"),
             QStringLiteral("insert into tschema (fversion) values (1)"),
         }},
        {3,
         {
             // The cash desk: a cashier's shift, each payment of an exit ticket (a cancellation is a
             // row of its own that names the payment), and cash put in or taken out. Moments are
             // ISO text, amounts text as tcharge keeps them.
             QStringLiteral(
                 "create table tshift (%1, opened_at %2 not null, closed_at %2, cashier text not null, "
                 "cash_at_open text not null, cash_counted text, cash_expected text)")
                 .arg(keyColumn(), momentType()),
             QStringLiteral(
                 "create table tpayment (%1, visit_id %2 not null, paid_at %3 not null, "
                 "amount text not null, method text not null, shift_id %2, cancels %2, reason text)")
                 .arg(keyColumn(), visitKeyType(), momentType()),
             QStringLiteral("create table tcashmove (%1, shift_id %2 not null, moved_at %3 not null, "
                            "amount text not null, reason text not null)")
                 .arg(keyColumn(), visitKeyType(), momentType()),
             QStringLiteral("create index tshift_closed on tshift (closed_at)"),
             QStringLiteral("create index tpayment_visit on tpayment (visit_id)"),
             QStringLiteral("create index tpayment_shift on tpayment (shift_id)"),
             QStringLiteral("create index tpayment_cancels on tpayment (cancels)"),
             QStringLiteral("create index tpayment_paid on tpayment (paid_at)"),
             QStringLiteral("create index tcashmove_shift on tcashmove (shift_id)"),
         }},
        {4,
         {
             // The barriers: each opening as it went, its pulse taken (ok 1) or not (0, with the
             // board's error), never changed afterwards; and each car over a gate's loop, with the
             // opening it used or none (a car without a ticket). Gates and causes are the domain's
             // names ("in", "out"; "ticket", ...); texts not given are empty, never null.
             QStringLiteral("create table tbarrier (%1, gate text not null, opened_at %2 not null, "
                            "cause text not null, visit_id %3, who text not null default '', "
                            "reason text not null default '', ok integer not null, "
                            "error text not null default '')")
                 .arg(keyColumn(), momentType(), visitKeyType()),
             QStringLiteral("create table tpassage (%1, gate text not null, passed_at %2 not null, "
                            "barrier_id %3)")
                 .arg(keyColumn(), momentType(), visitKeyType()),
             QStringLiteral("create index tbarrier_opened on tbarrier (opened_at)"),
             QStringLiteral("create index tbarrier_visit on tbarrier (visit_id)"),
             QStringLiteral("create index tpassage_passed on tpassage (passed_at)"),
             // One opening lets one car through: a second passage that named it would be refused
             // even by a writer that skipped the loop's hold. Cars without a ticket (null) are many.
             QStringLiteral("create unique index tpassage_barrier on tpassage (barrier_id)"),
         }},
    };
    // The steps run in order. From version 1 to 4, steps 2, 3 and 4 each run their statements and
    // then afterUpgradeStep's. A step with no entry in the map runs nothing.
    for (int step = from + 1; step <= to; ++step) {
        executeUnprepared(steps.value(step));
        executeUnprepared(afterUpgradeStep(step));
    }
    // Set only after every step ran. There is no where clause, so every row of tschema is updated;
    // step 2 inserts its one row.
    execute(QStringLiteral("update tschema set fversion=%1").arg(to));
}

}  // namespace lavena
