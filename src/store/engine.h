#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <QVector>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "domain/barrier.h"
#include "domain/cashdesk.h"
#include "domain/charges.h"
#include "domain/records.h"
#include "domain/visitrows.h"
#include "store/store.h"

class QSqlQuery;
class QSqlError;

namespace lavena {

// Which visits a visit list holds. Every list comes in key order, on every engine.
struct VisitFilter {
    enum Kind {
        OpenOnDay,          // entered on `first`, not left yet (optionally of one post)
        ServedOnDay,        // left on `first`
        LatestOpenOfPhone,  // the newest visit of `phone` entered on `first` that has not left
        LeftBetween,        // left between `first` and `last`, both included (optionally of one post)
        ById,               // the visit whose key is `id`
    };
    Kind kind = OpenOnDay;
    QDate first;
    QDate last;
    std::optional<PostType> post;
    QString phone;
    qint64 id = 0;
};

// Gathers an engine's rows into batches and hands each on once it holds its number of rows; none
// (0) hands the whole list on at its end.
class VisitBatcher {
public:
    VisitBatcher(qsizetype batchRows, const TakeVisits& take) : batchRows_(batchRows), take_(take) {}
    VisitBatch& batch() { return batch_; }
    void rowDone() {
        if (batchRows_ > 0 && batch_.rows.size() >= batchRows_)
            handOn();
    }
    void finish() {
        if (batch_.rows.size() > 0)
            handOn();
    }

private:
    void handOn() {
        take_(batch_);
        batch_.rows.clear();
        batch_.charges.clear();
    }
    const qsizetype batchRows_;
    const TakeVisits& take_;
    VisitBatch batch_;
};

// Text as a bound value: empty text for a null QString, which Qt would bind as SQL null.
QVariant boundText(const QString& v);
// A value or SQL null of its type.
QVariant nullable(const std::optional<QString>& v);
QVariant nullable(const std::optional<qint64>& v);
// The key of the row an insert made: its result row when the insert returns one, else the driver's.
qint64 insertedKey(QSqlQuery& q);
// Every row a statement that ran returns, each read by `read`, and the statement finished.
template <class Row, class Read>
QVector<Row> allRows(QSqlQuery& q, Read read) {
    QVector<Row> rows;
    while (q.next())
        rows.append(read(q));
    q.finish();
    return rows;
}

// The bounds of a day's moments as ISO text ("yyyy-MM-ddTHH:mm:ss") compares them: from its
// midnight, and up to (not into) the next day's.
QString dayStart(const QDate& day);
QString dayEnd(const QDate& day);

// An amount as stored: with a point, whatever the locale; one that is not a number reads as 0.
Money storedAmount(QByteArrayView amount);
// A charge from the columns of a stored one, read as raw texts and numbers.
Charge chargeOf(qint64 visitId, qint64 freeMinutes, QByteArrayView bonusKind, qint64 bonus,
                QByteArrayView amount);

// One database engine behind the store. The statements are plain SQL that every engine runs; an
// engine supplies its driver, its schema, and a fast way to read long visit lists.
class SqlEngine {
public:
    SqlEngine();
    virtual ~SqlEngine();
    SqlEngine(const SqlEngine&) = delete;
    SqlEngine& operator=(const SqlEngine&) = delete;

    bool isOpen() const;
    // A number that moves whenever another connection commits a change; none when the engine
    // cannot tell, and every list must then be read anew.
    virtual std::optional<qint64> dataVersion();
    // The number of visits entered on a day and of those that left on it; none where dataVersion
    // tells more.
    virtual std::optional<std::pair<qint64, qint64>> visitCountsOfDay(const QDate& day);

    // The three tables and their indexes in a new, empty database.
    void createSchema();
    // The version of the database's tables: 0 for an empty database, 1 for the three tables alone
    // (as every earlier version of the program left them), then as tschema says.
    int schemaVersion();
    // Brings the tables from their version to the program's, step by step; the caller's
    // transaction. Throws DbError when the database is newer than the program.
    void upgradeSchema(int to);
    // Which of tqueue, ttarifs and tsystem the database holds.
    QStringList existingTables();
    // Rows of one of those tables.
    qint64 rowCount(const QString& table);
    // Copies every row of one of the program's tables, keys included, into the same table of the
    // target; returns how many. The target's statements are the caller's transaction.
    qint64 copyTable(const QString& table, SqlEngine& target);
    // Makes the next key of each table larger than every key it holds, after rows were written with
    // keys of their own; an engine whose keys follow the largest one by themselves does nothing.
    virtual void advanceKeys();
    // Runs the work as one transaction: all of it is stored, or (when it throws) none.
    void inTransaction(const std::function<void()>& work);
    // Writes a consistent copy of the whole database into a new file while others keep writing;
    // engines that cannot throw DbError.
    virtual void copyInto(const QString& file);
    // The engine's own check of the database: "ok", or what is wrong.
    virtual QString integrityCheck();

    // A use of the engine (one call of the store, with everything it calls) begins or ends. An
    // engine whose server may fall silent bounds how long it waits for an answer while it lasts.
    virtual void useBegins();
    virtual void useEnds();
    // Whether the server answered the last use; none for a database file.
    virtual std::optional<bool> serverAnswers() const;

    std::optional<QString> latestText(const QString& column);  // one of tsystem's picture columns
    std::optional<qint64> latestPostsCount();
    // Newest non-zero id in the column among the rows that hold one.
    std::optional<qint64> latestTariffId(const QString& column);
    void addPicture(const QString& column, const QString& path);
    void addSnapshot(const SettingsSnapshot& snapshot);
    QVector<SettingsSnapshot> snapshots();

    QVector<Tariff> tariffs();
    // Asked at every ticket: an engine may read it faster on its own.
    virtual std::optional<Tariff> tariff(qint64 id);
    qint64 addTariff(const QString& description, const QString& price);
    int changeTariffs(const QString& oldDescription, const QString& newDescription, const QString& newPrice);

    qint64 enterVisit(const QDate& day, const QTime& time, const QString& phone, PostType post,
                      qint64 tariffId);
    // Run at every exit, in its transaction: an engine may run them faster on its own.
    virtual bool settleVisit(qint64 visitId, const QDate& day, const QTime& time, const QString& price);
    // Settled visits of a phone that left between the two days, both included.
    int settledVisitsOf(const QString& phone, const QDate& first, const QDate& last);
    // Until the caller's transaction ends, every other one that asks for the same phone waits: two
    // exit gates never count a phone's visits at the same moment. An engine whose writers wait for
    // each other anyway does nothing.
    virtual void holdPhone(const QString& phone);
    virtual void addCharge(const Charge& charge);
    std::optional<Charge> charge(qint64 visitId);
    // Visits that left between the two days and what was charged for those that have a charge;
    // withCharges false counts the visits of a database without tcharge.
    PaidTotal paidLeftBetween(const QDate& first, const QDate& last, std::optional<PostType> post,
                              bool withCharges);
    // The charges of the visits whose keys lie between the two, both included, in key order.
    ChargeRows charges(qint64 firstVisitId, qint64 lastVisitId);
    // What the tickets of the listed visits (a list in rising key order) charged, counted as
    // paidLeftBetween counts them; withCharges false counts the visits of a database without tcharge.
    virtual PaidTotal paidOfRows(const VisitRows& rows, bool withCharges);
    // Whether the charges of a visit list are read through in key order beside its rows, rather
    // than joined to them by the statement: so from a database file. Then readVisits reads the
    // charges itself.
    virtual bool readsChargesBesideRows() const { return false; }
    // Every visit of a phone, in key order, each with its charge when withCharges and stored.
    QVector<CustomerVisit> visitsOfPhone(const QString& phone, bool withCharges);
    // Writes the marker over the phone of at most `most` visits that left before the day, and of
    // every visit of one phone that left; returns how many changed.
    qint64 forgetPhonesLeftBefore(const QDate& day, const QString& marker, int most);
    qint64 forgetPhone(const QString& phone, const QString& marker);
    // After numbers were forgotten: what the engine keeps of earlier versions of its pages outside
    // the database's own pages is written back and emptied, so the numbers are gone from the disk
    // too (the server's own tools do that for a server).
    // False when it could not be done whole now (a reader holds the old versions).
    virtual bool eraseFreedSpace();
    // For a connection that reads long lists once through: few pages kept in memory.
    virtual void keepFewPages() {}
    // --- the cash desk: tshift, tpayment, tcashmove ---
    // Until the caller's transaction ends, every other one that asks for the same name waits, and
    // on a file the transaction holds the write lock from here on: two consoles never check and
    // record the same payment (or open a shift) at the same moment.
    virtual void hold(const QString& name);
    std::optional<Shift> openShift();
    std::optional<Shift> shift(qint64 id);
    qint64 insertShift(const Shift& shift);
    // Closes an open shift; false when it was closed already.
    bool closeShift(const Shift& closed);
    // Shifts opened on or before `last` and not closed before `first`, oldest first.
    QVector<Shift> shiftsBetween(const QDate& first, const QDate& last);
    QVector<Payment> paymentsOfShift(qint64 shiftId);
    QVector<CashMove> cashMovesOf(qint64 shiftId);
    qint64 insertPayment(const Payment& payment);
    qint64 insertCashMove(const CashMove& move);
    std::optional<Payment> payment(qint64 id);
    // A visit's payment that no cancellation undoes; none while it is unpaid.
    std::optional<Payment> standingPaymentOf(qint64 visitId);
    // What a payment of a visit needs to know, in one statement: the open shift's key, the key of
    // the visit's standing payment, and the amount its charge keeps.
    struct PaymentCheck {
        std::optional<qint64> openShift;
        std::optional<qint64> standingPayment;
        std::optional<Money> charged;
    };
    PaymentCheck paymentCheck(qint64 visitId);
    // Records the payment of a visit's ticket, by the amount its charge keeps, in the open shift, as
    // one transaction that holds the desk: when a shift is open, the charge is above zero and no
    // payment stands for the visit. None when one of them does not hold (the caller asks which). An
    // engine may do it in fewer trips to its server.
    virtual std::optional<Payment> payIfAllowed(qint64 visitId, PayMethod method, const QDateTime& at);
    // The cancellation of a payment; none while it stands.
    std::optional<Payment> cancellationOf(qint64 paymentId);
    // Exit tickets of the days whose charge is above zero and that no payment stands for, newest
    // first. An engine may read them faster on its own.
    virtual QVector<UnpaidExit> unpaidExits(const QDate& first, const QDate& last);
    // Payments and cancellations made between the two days, both included, in key order, each with
    // its visit.
    QVector<PaymentLine> paymentLines(const QDate& first, const QDate& last);

    // --- the barriers and the loops: tbarrier, tpassage ---
    // Keeps an opening as it went; returns its key.
    qint64 insertOpening(const BarrierOpening& opening);
    // Records a car over a gate's loop with the newest unused opening of that gate that took its
    // pulse between `since` and passedAt, or with none; one transaction, holding the gate's loop.
    Passage addPassage(BarrierGate gate, const QDateTime& passedAt, const QDateTime& since);
    // Rows made between the two days, both included, in key order.
    QVector<BarrierOpening> openingsBetween(const QDate& first, const QDate& last);
    QVector<Passage> passagesBetween(const QDate& first, const QDate& last);
    // Failed openings of the days that no later opening made good, in key order.
    QVector<BarrierOpening> failedOpeningsBetween(const QDate& first, const QDate& last);

    // Reads a visit list whole; the engine holds no lock once it returns.
    VisitRows visits(const VisitFilter& filter, const KeyRange& keys = {});
    // The newest visit of a phone entered on the day that has not left: what every exit looks up
    // first. An engine may find it by a shorter way; the visit is the same.
    virtual std::optional<Visit> openVisitOf(const QString& phone, const QDate& day);
    // Whether a period's exit dates cover much of those in the table (more than a quarter of the
    // days from the first exit to the last): then reading the table through beats the exit-date index.
    bool coversMuchOfTable(const VisitFilter& filter);
    // The keys that part a long period's visits into `parts` reads of about equal work, to be read
    // on several connections at once (part k: keys above bound k-1 and up to bound k); none where
    // one read is about as quick.
    std::vector<qint64> keyParts(const VisitFilter& filter, int parts);
    // Reads a visit list, with the charge of each visit that has one when withCharges, and hands it
    // to `take` in batches of batchRows rows in key order while the read goes on (0: in one batch at
    // its end): a list of any length is read holding one batch. One statement, so all batches are of
    // one moment; `take` must not use this engine.
    void visits(const VisitFilter& filter, bool withCharges, qsizetype batchRows, const TakeVisits& take,
                const KeyRange& keys = {});

protected:
    // Opens the connection with the engine's driver; throws DbError with the engine's message.
    void openConnection(const QString& driver, const QString& databaseName, const QString& options);
    // The same with the connection's settings made by the engine (a server's host, user, password).
    void openConnection(const QString& driver, const std::function<void(QSqlDatabase&)>& configure);
    QSqlDatabase db() const;
    QSqlQuery prepare(const QString& sql);
    // A statement run at every ticket, prepared once per connection; bind its values by position
    // and finish it after use.
    QSqlQuery& prepared(const QString& sql);
    void exec(QSqlQuery& q);
    // A statement prepared, given its values in order and run; its rows are the caller's to read.
    QSqlQuery query(const QString& sql, const QVariantList& values);
    // The same with the statement prepared once per connection; finish it after reading.
    QSqlQuery& ready(const QString& sql, const QVariantList& values);
    void execute(const QString& sql);
    // Statements that change the tables themselves, each run once as it is.
    void executeUnprepared(const QStringList& statements);

    // The engine's own statements that create the tables and indexes.
    virtual QStringList schemaStatements() const = 0;
    // What the engine does of its own after a step of the upgrade to `version` (a server's
    // publication for a chain's head office takes the new tables).
    virtual QStringList afterUpgradeStep(int version) const;
    // The table a visit list reads, with the engine's own hints on how to read it fastest.
    virtual QString visitTable(const VisitFilter& filter);
    // Reads a visit list as visits() hands it on; the statement selects the visit's columns as
    // kVisitColumns names them and, withCharges, the charge's five after them (null without one).
    // By default through Qt's driver; an engine may read faster on its own.
    virtual void readVisits(const QString& sql, const QVariantList& values, bool withCharges,
                            qsizetype batchRows, const TakeVisits& take);
    // Reads a charge list: visit_id, free_min, bonus_kind, bonus, amount. An engine may read faster.
    virtual ChargeRows readCharges(const QString& sql, const QVariantList& values);
    // What an insert needs to hand back the new row's key: an engine whose driver cannot tell the
    // last key appends a clause that returns it as a result row.
    virtual QString returningKey() const;
    // The column type of a key that refers to a visit's key: one that the engine keeps as the row's
    // own key where it can, so that a charge costs one tree, not a table and an index.
    virtual QString visitKeyType() const;
    // A table's own key column, growing, as the engine declares it.
    virtual QString keyColumn() const;
    // The column type of a date or moment kept as text that must compare byte by byte.
    virtual QString momentType() const;
    // Statements every engine runs alike, whichever way it runs them.
    static const QString kTariffById;   // _id
    static const QString kSettleVisit;  // fcena, ftime_out, fdate_out, _id
    static const QString kAddCharge;    // visit_id, free_min, bonus_kind, bonus, amount
    static const QString kUnpaidExits;  // first day, last day
    // A transaction's three steps, by default through Qt's driver; an engine may run them faster.
    // begin and commit throw DbError; rollback never throws.
    virtual void beginTransaction();
    virtual void commitTransaction();
    virtual void rollbackTransaction();
    // Called before every statement: an engine whose connection can drop (a server) opens it again.
    virtual void reconnectIfLost();
    // Called whenever the database answered, so that a long use that makes progress is not taken
    // for a silent server.
    virtual void answered();
    // Forgets the statements prepared on a connection that is gone.
    void forgetPrepared();
    // The error a failed statement or connection becomes; an engine may word a lost server its own way.
    virtual DbError failure(const QSqlError& error);

private:
    QString connectionName_;
    std::map<QString, std::unique_ptr<QSqlQuery>> prepared_;
};

// Columns of tqueue in the order every visit read selects them, up to "from ".
extern const QString kVisitColumns;
// The program's tables, in the order a copy fills them.
extern const QStringList kTables;
// What each exit charged; copied beside the three tables where both databases keep it.
extern const QString kChargeTable;
// The cash desk's shifts, payments and cash moves; copied where both databases keep them.
extern const QStringList kCashTables;
// The barriers' openings and the loops' passages; copied where both databases keep them.
extern const QStringList kBarrierTables;

}  // namespace lavena
