#include "store/sqliteengine.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>
#include <memory>

#include <sqlite3.h>
#include <sys/vfs.h>

#include "domain/texts.h"
#include "store/store.h"

namespace lavena {

bool isNetworkFileSystemType(qint64 type) {
    switch (static_cast<quint32>(type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x564C:      // NCP
        case 0x65735546:  // FUSE (sshfs and the like)
        case 0x47504653:  // GPFS
        case 0x6B414653:  // AFS
        case 0x73757245:  // Coda
        case 0x01161970:  // GFS2
        case 0x7461636F:  // OCFS2
            return true;
        default:
            return false;
    }
}

bool isOnNetworkDrive(const QString& path) {
    if (path.isEmpty())
        return false;
    struct statfs fs {};
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return statfs(folder.constData(), &fs) == 0 && isNetworkFileSystemType(qint64(fs.f_type));
}

SqliteEngine::SqliteEngine(const QString& path, int busyTimeoutMs) {
    openConnection(QStringLiteral("QSQLITE"), path,
                   QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    networkDrive_ = isOnNetworkDrive(path);
    // A file that is no database at all keeps failing where it is first read, with the engine's
    // own message, as it always did.
    try {
        // A printed ticket must survive a power cut: every commit reaches the disk.
        execute(QStringLiteral("pragma synchronous=FULL"));
        // What is deleted or overwritten is zeroed on its page, so a phone number forgotten is not
        // left in the file's free space. The gates only add and settle visits: it costs them nothing.
        execute(QStringLiteral("pragma secure_delete=on"));
        // With a write-ahead log a report that reads for seconds never makes a gate wait to write,
        // nor the gate a report. A network drive cannot give the shared memory it needs: there the
        // rollback journal stays.
        if (!path.isEmpty() && !networkDrive_) {
            QSqlQuery q = prepare(QStringLiteral("pragma journal_mode=WAL"));
            exec(q);
            q.finish();
        }
    } catch (const DbError&) {
    }
}

SqliteEngine::~SqliteEngine() {
    // Before the connection that made them closes.
    for (sqlite3_stmt* statement : std::as_const(statements_))
        sqlite3_finalize(statement);
}

QString SqliteEngine::visitKeyType() const {
    return QStringLiteral("integer");
}

QString SqliteEngine::keyColumn() const {
    return QStringLiteral("_id integer primary key autoincrement");
}

void SqliteEngine::hold(const QString&) {
    // Every transaction of the program writes, and takes the file's write lock as it begins: the
    // other console's check waits for this transaction instead of reading beside it.
}

QStringList SqliteEngine::schemaStatements() const {
    // Dates and times are text in the forms "YYYY-MM-DD" and "HH:MM:SS"; prices are text exactly as
    // typed or as written at exit. AUTOINCREMENT keeps keys growing even across deleted rows.
    return {
        QStringLiteral(
            "create table tqueue (_id integer primary key autoincrement, fdate_in text, ftime_in text, "
            "fdate_out text, ftime_out text, fphonenumber varchar(52), fposttype integer, "
            "ftarif integer, fcena text)"),
        QStringLiteral("create table ttarifs (_id integer primary key autoincrement, fdescr varchar(400), "
                       "fcena text)"),
        QStringLiteral(
            "create table tsystem (_id integer primary key autoincrement, fnamefileimage1 varchar(1440), "
            "fnamefileimage2 varchar(1440), ftime1 integer, ftime2 integer, ftarif1 integer, "
            "ftarif0 integer, fkolposts integer)"),
        QStringLiteral("create index tqueue_fdate_in on tqueue (fdate_in)"),
        QStringLiteral("create index tqueue_fdate_out on tqueue (fdate_out)"),
        QStringLiteral("create index tqueue_fphonenumber on tqueue (fphonenumber)"),
    };
}

void SqliteEngine::copyInto(const QString& file) {
    // SQLite writes the copy from one read transaction: consistent, and the gates go on writing.
    QSqlQuery q = prepare(QStringLiteral("vacuum into ?"));
    q.addBindValue(file);
    exec(q);
    q.finish();
}

QString SqliteEngine::integrityCheck() {
    QSqlQuery q = prepare(QStringLiteral("pragma integrity_check"));
    exec(q);
    QStringList problems;
    while (q.next())
        problems << q.value(0).toString();
    q.finish();
    return problems.join(QLatin1Char('\n'));
}

sqlite3* SqliteEngine::connection() {
    const QVariant handle = db().driver()->handle();
    sqlite3* engine = handle.isValid() ? *static_cast<sqlite3* const*>(handle.constData()) : nullptr;
    if (!engine || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DbError("The database connection is not open");
    return engine;
}

sqlite3_stmt* SqliteEngine::statement(const QByteArray& sql) {
    // Prepared once per connection (a ticket runs some at every exit) and reset, with their values
    // cleared, after every use.
    sqlite3* engine = connection();
    sqlite3_stmt*& raw = statements_[sql];
    if (!raw && sqlite3_prepare_v2(engine, sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK) {
        raw = nullptr;
        statements_.remove(sql);
        throw DbError(sqlite3_errmsg(engine));
    }
    return raw;
}

void SqliteEngine::run(const QByteArray& sql) {
    sqlite3_stmt* raw = statement(sql);
    const int rc = sqlite3_step(raw);
    sqlite3_reset(raw);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw DbError(sqlite3_errmsg(connection()));
}

void SqliteEngine::beginTransaction() {
    // The write lock at once: a transaction that read first and wrote later could find that the other
    // gate wrote meanwhile, and fail where waiting for it would do.
    run(QByteArrayLiteral("begin immediate"));
}

void SqliteEngine::commitTransaction() {
    run(QByteArrayLiteral("commit"));
}

void SqliteEngine::rollbackTransaction() {
    try {
        // Nothing to roll back when a failed statement has ended the transaction already.
        if (!sqlite3_get_autocommit(connection()))
            run(QByteArrayLiteral("rollback"));
    } catch (const DbError&) {
        // The connection is gone, and the transaction with it.
    }
}

std::optional<qint64> SqliteEngine::dataVersion() {
    // Asked at every refresh of the work tab, so through a statement kept prepared.
    sqlite3_stmt* raw = statement(QByteArrayLiteral("pragma data_version"));
    std::optional<qint64> version;
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW)
        version = sqlite3_column_int64(raw, 0);
    sqlite3_reset(raw);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw DbError(sqlite3_errmsg(connection()));
    return version;
}

QString SqliteEngine::visitTable(const VisitFilter& filter) {
    // The exit-date index finds a day or a month at once, but its rows come out of key order and
    // need a sort of their own. A period that covers much of the table reads faster straight through
    // in key order, which gives the order for free. The span of exit dates costs two index seeks.
    return coversMuchOfTable(filter) ? QStringLiteral("tqueue not indexed ") : SqlEngine::visitTable(filter);
}

template <class F>
void SqliteEngine::eachRow(const QString& sql, const QVariantList& values, F&& f) {
    // Long lists (a year's visits, its charges) are read through SQLite's own interface on the same
    // connection, which saves the driver's copy of every column into a QVariant. Values are still
    // bound, never spliced. A list is read compactly, whole or in batches that are formatted while
    // the read goes on; in the write-ahead log's mode a reader holds no writer up meanwhile.
    sqlite3* engine = connection();
    sqlite3_stmt* raw = statement(sql.toUtf8());
    struct Reset {
        sqlite3_stmt* statement;
        ~Reset() {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } reset{raw};
    QList<QByteArray> texts;  // kept alive until the statement is done
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values.at(i);
        if (!v.isValid()) {
            sqlite3_bind_null(raw, i + 1);
        } else if (v.typeId() == QMetaType::QString) {
            texts.append(v.toString().toUtf8());
            sqlite3_bind_text(raw, i + 1, texts.last().constData(), int(texts.last().size()), SQLITE_STATIC);
        } else {
            sqlite3_bind_int64(raw, i + 1, v.toLongLong());
        }
    }
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw DbError(sqlite3_errmsg(engine));
        f(raw);
    }
}

namespace {

QByteArrayView columnText(sqlite3_stmt* raw, int c) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
    return QByteArrayView(bytes, bytes ? sqlite3_column_bytes(raw, c) : 0);
}

// Steps through tcharge in key order beside a list of visits read in key order: a step along the
// table per charge, where a join or a query per visit would look each one up. Started while the
// visits' own statement is under way on the same connection, it reads the same moment.
class ChargeCursor {
public:
    ChargeCursor(sqlite3_stmt* statement, sqlite3* connection)
        : statement_(statement), connection_(connection) {}
    ~ChargeCursor() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    ChargeCursor(const ChargeCursor&) = delete;
    ChargeCursor& operator=(const ChargeCursor&) = delete;

    // The statement at the visit's charge (its columns as the statement selects them, visit_id
    // first); null when the visit has none. Visits come in rising key order; one out of order starts
    // the read again.
    sqlite3_stmt* find(qint64 id) {
        if (!started_ || id < previous_) {
            sqlite3_reset(statement_);
            sqlite3_bind_int64(statement_, 1, id);
            step_ = sqlite3_step(statement_);
            started_ = true;
        }
        previous_ = id;
        while (step_ == SQLITE_ROW && sqlite3_column_int64(statement_, 0) < id)
            step_ = sqlite3_step(statement_);
        if (step_ != SQLITE_ROW && step_ != SQLITE_DONE)
            throw DbError(sqlite3_errmsg(connection_));
        return step_ == SQLITE_ROW && sqlite3_column_int64(statement_, 0) == id ? statement_ : nullptr;
    }

private:
    sqlite3_stmt* statement_;
    sqlite3* connection_;
    bool started_ = false;
    int step_ = SQLITE_DONE;
    qint64 previous_ = 0;
};

// The charges from a key on, whole for a report; only what a sum needs for the paid total (a
// statement computes every column it selects at every step).
const QByteArray kChargesFrom = QByteArrayLiteral(
    "select visit_id, free_min, bonus_kind, bonus, amount from tcharge where visit_id>=? order by visit_id");
const QByteArray kPaidFrom =
    QByteArrayLiteral("select visit_id, bonus_kind, amount from tcharge where visit_id>=? order by visit_id");

}  // namespace

void SqliteEngine::readVisits(const QString& sql, const QVariantList& values, bool withCharges,
                              qsizetype batchRows, const TakeVisits& take) {
    // With charges, the visits' statement comes without them (readsChargesBesideRows): they are
    // read beside it.
    std::optional<ChargeCursor> charges;
    if (withCharges)
        charges.emplace(statement(kChargesFrom), connection());
    VisitBatcher batches(batchRows, take);
    eachRow(sql, values, [&](sqlite3_stmt* raw) {
        VisitBatch& batch = batches.batch();
        std::optional<QByteArrayView> price;
        if (sqlite3_column_type(raw, 8) != SQLITE_NULL)
            price = columnText(raw, 8);
        const qint64 id = sqlite3_column_int64(raw, 0);
        batch.rows.append(id, columnText(raw, 1), columnText(raw, 2), columnText(raw, 3), columnText(raw, 4),
                          columnText(raw, 5), sqlite3_column_int(raw, 6), sqlite3_column_int64(raw, 7),
                          price);
        if (charges) {
            if (sqlite3_stmt* c = charges->find(id))
                batch.charges.append(chargeOf(id, sqlite3_column_int64(c, 1), columnText(c, 2),
                                              sqlite3_column_int64(c, 3), columnText(c, 4)));
        }
        batches.rowDone();
    });
    batches.finish();
}

QVector<UnpaidExit> SqliteEngine::unpaidExits(const QDate& first, const QDate& last) {
    QVector<UnpaidExit> rows;
    eachRow(kUnpaidExits, {sqlDate(first), sqlDate(last)}, [&](sqlite3_stmt* raw) {
        const Money amount = storedAmount(columnText(raw, 5));
        if (amount <= Money())
            return;
        const QByteArrayView day = columnText(raw, 1), time = columnText(raw, 2);
        rows.append({sqlite3_column_int64(raw, 0), parseSqlDate(day.data(), day.size()),
                     parseSqlTime(time.data(), time.size()), sqlite3_column_int(raw, 3),
                     QString::fromUtf8(columnText(raw, 4)), amount});
    });
    return rows;
}

std::optional<Tariff> SqliteEngine::tariff(qint64 id) {
    std::optional<Tariff> found;
    eachRow(kTariffById, {id}, [&](sqlite3_stmt* raw) {
        found = Tariff{sqlite3_column_int64(raw, 0), trimBlanks(QString::fromUtf8(columnText(raw, 1))),
                       QString::fromUtf8(columnText(raw, 2))};
    });
    return found;
}

bool SqliteEngine::settleVisit(qint64 visitId, const QDate& day, const QTime& time, const QString& price) {
    // With the values as the driver would bind them.
    eachRow(kSettleVisit, {price.isNull() ? QStringLiteral("") : price, sqlTime(time), sqlDate(day), visitId},
            [](sqlite3_stmt*) {});
    return sqlite3_changes(connection()) == 1;
}

void SqliteEngine::addCharge(const Charge& c) {
    const QVariantList values = {c.visitId, c.freeMinutes,
                                 c.bonus ? QVariant(QString(bonusKindName(c.bonus->kind))) : QVariant(),
                                 c.bonus ? QVariant(c.bonus->value) : QVariant(),
                                 // With a point, whatever the locale: other programs read this column.
                                 c.amount.toText(QLocale::c())};
    eachRow(kAddCharge, values, [](sqlite3_stmt*) {});
}

std::optional<Visit> SqliteEngine::openVisitOf(const QString& phone, const QDate& day) {
    // An exit's first step, straight from the row into the visit: the list the general read builds
    // for one row cost more than the statement itself. Read as that list reads a row.
    std::optional<Visit> found;
    eachRow(kVisitColumns + QStringLiteral("tqueue where fdate_in=? and fphonenumber=? and ftime_out is null "
                                           "order by _id desc limit 1"),
            {sqlDate(day), phone}, [&](sqlite3_stmt* raw) {
                const auto time = [raw](int c) {
                    const QByteArrayView t = columnText(raw, c);
                    const QTime parsed = parseSqlTime(t.data(), t.size());
                    if (!parsed.isValid())
                        return QTime();
                    // to the second, as a listed visit keeps it
                    return QTime::fromMSecsSinceStartOfDay(parsed.msecsSinceStartOfDay() / 1000 * 1000);
                };
                const auto date = [raw](int c) {
                    const QByteArrayView t = columnText(raw, c);
                    return parseSqlDate(t.data(), t.size());
                };
                Visit v;
                v.id = sqlite3_column_int64(raw, 0);
                v.dateIn = date(1);
                v.timeIn = time(2);
                v.dateOut = date(3);
                v.timeOut = time(4);
                v.phone = QString::fromUtf8(columnText(raw, 5));
                if (v.phone.isNull())
                    v.phone = QStringLiteral("");  // a phone is always a text, if an empty one
                v.postType = sqlite3_column_int(raw, 6);
                v.tariffId = sqlite3_column_int64(raw, 7);
                if (sqlite3_column_type(raw, 8) != SQLITE_NULL) {
                    v.price = QString::fromUtf8(columnText(raw, 8));
                    if (v.price->isNull())
                        v.price = QStringLiteral("");
                }
                found = v;
            });
    return found;
}

PaidTotal SqliteEngine::paidOfRows(const VisitRows& rows, bool withCharges) {
    // Where a query of its own would read the visits again and look up each charge. Counted as
    // paidLeftBetween's SQL counts them: every bonus kind stored, amounts exactly.
    PaidTotal total;
    total.visits = rows.size();
    if (!withCharges)
        return total;
    ChargeCursor charges(statement(kPaidFrom), connection());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        sqlite3_stmt* c = charges.find(rows.id(i));
        if (!c)
            continue;  // settled before charges were kept
        ++total.known;
        if (sqlite3_column_type(c, 1) != SQLITE_NULL)
            ++total.bonuses;
        total.paid += storedAmount(columnText(c, 2));
    }
    return total;
}

ChargeRows SqliteEngine::readCharges(const QString& sql, const QVariantList& values) {
    ChargeRows rows;
    eachRow(sql, values, [&](sqlite3_stmt* raw) {
        rows.append(chargeOf(sqlite3_column_int64(raw, 0), sqlite3_column_int64(raw, 1), columnText(raw, 2),
                             sqlite3_column_int64(raw, 3), columnText(raw, 4)));
    });
    return rows;
}

void SqliteEngine::keepFewPages() {
    // A list read through the table never reads a page twice; the default cache (2 MB) would only
    // hold pages already done with, once per connection of the period's parallel reads.
    execute(QStringLiteral("pragma cache_size=-256"));
}

bool SqliteEngine::eraseFreedSpace() {
    // The write-ahead log still holds earlier versions of the pages: they go into the file, whose
    // overwritten space secure_delete zeroed, and the log is emptied. A reader of the other gate may
    // keep the log for a moment: the answer's first column says so, and the caller tries again.
    QSqlQuery q = prepare(QStringLiteral("pragma wal_checkpoint(TRUNCATE)"));
    exec(q);
    const bool whole = q.next() && q.value(0).toInt() == 0;
    q.finish();
    return whole;
}

}  // namespace lavena
