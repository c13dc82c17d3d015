#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "domain/barrier.h"
#include "domain/cashdesk.h"
#include "domain/charges.h"
#include "domain/records.h"
#include "domain/visitrows.h"

namespace lavena {

class SqlEngine;

// Of a visit list, only the keys above `above` and up to `upTo`: a long period read in parts at once.
struct KeyRange {
    std::optional<qint64> above;
    std::optional<qint64> upTo;
};

// A part of a long visit list as it is read: its rows and, when asked, the charges of those of its
// visits that have one, in key order. Whoever takes a batch may move its contents out: the reader
// empties it before it reads on.
struct VisitBatch {
    VisitRows rows;
    ChargeRows charges;
};
using TakeVisits = std::function<void(VisitBatch&)>;

// A failed statement or connection; the message is the engine's own.
class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A database server as the settings name it. Two gate PCs share their visits through one.
struct DbServer {
    QString host;
    int port = 5432;
    QString name;  // the database
    QString user;
    QString password;
    // "host:port" as messages show it.
    QString address() const { return host + QLatin1Char(':') + QString::number(port); }
};

// The database and every statement the program issues, each a function with typed arguments and
// results, whatever engine is behind it. Values always travel as bound parameters; dates and times
// are computed by the caller (local date and time) and passed in, so no statement depends on the
// engine's idea of today. A read fetches its whole result into plain records before returning, and
// every visit list comes in key order.
//
// Both gates' instances use the same database: a statement that meets the other instance's lock
// waits for it (busy timeout) instead of failing at once.
class Store {
public:
    static constexpr int kBusyTimeoutMs = 5000;

    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens a database file; an empty path opens a private empty database. Throws DbError.
    void open(const QString& path);
    // Opens a database on a server. A connection that drops is opened again at the next statement;
    // the statement that met the drop fails. Throws DbError with a message in Russian; the store
    // then stays on that server and every later statement tries to connect again.
    void open(const DbServer& server);
    bool isOpen() const;
    // The file, or empty text on a server.
    QString path() const;
    // The server, when the store is on one.
    std::optional<DbServer> server() const { return server_; }
    // Names of the program's tables that the database already holds.
    QStringList existingTables();
    // Rows of one of the program's tables.
    qint64 rowCount(const QString& table);
    // Copies every row of the source's three tables, keys kept, and moves the keys on past them;
    // returns each table's name with the rows copied. The caller makes sure the tables are here and
    // empty, and runs the copy in a transaction of its own.
    QList<std::pair<QString, qint64>> copyFrom(Store& source);

    // The version of the tables this program reads and writes. 1 is the three tables alone;
    // 2 adds what each exit charged (tcharge) and the phone's indexes; 3 the cash desk (tshift,
    // tpayment, tcashmove); 4 the barriers' openings and the loops' passages (tbarrier, tpassage).
    static constexpr int kSchemaVersion = 4;

    // Creates the tables and their indexes in a new, empty database, at the program's version.
    void createSchema();
    // The version of the database's tables (0 when it has none).
    int schemaVersion();
    // Brings an earlier version's tables to the program's in one transaction; returns the version
    // found. Another gate upgrading at the same moment is no failure. Throws DbError when the
    // database is newer than the program: it is refused, not changed.
    int upgradeSchema();
    // Runs the work as one transaction: all of it is stored, or (when it throws) none.
    void inTransaction(const std::function<void()>& work);
    // The database file lies on a network drive: it keeps the rollback journal, and two gate PCs
    // should use the database server instead.
    bool onNetworkDrive() const { return networkDrive_; }
    // A consistent copy of the whole database in a new file, made while the gates write.
    void copyInto(const QString& file);
    // "ok", or what the engine finds wrong with the database.
    QString integrityCheck();

    // --- settings snapshots (tsystem) ---
    // Newest entry/exit picture path among the rows that hold one; empty text when no row does.
    QString latestEntryPicture();
    QString latestExitPicture();
    // Newest posts count among the rows that hold one.
    std::optional<qint64> latestPostsCount();
    // The current tariffs' ids of the newest snapshot that names one (a zero id names none).
    std::optional<qint64> latestOperatorTariffId();
    std::optional<qint64> latestSelfServiceTariffId();
    void addEntryPicture(const QString& path);
    void addExitPicture(const QString& path);
    // Appends a full snapshot; absent fields are stored as null.
    void addSnapshot(const SettingsSnapshot& snapshot);
    QVector<SettingsSnapshot> snapshots();

    // --- tariffs (ttarifs) ---
    QVector<Tariff> tariffs();
    std::optional<Tariff> tariff(qint64 id);
    qint64 addTariff(const QString& description, const QString& price);
    // Changes every tariff whose description equals oldDescription; returns how many changed.
    int changeTariffs(const QString& oldDescription, const QString& newDescription, const QString& newPrice);

    // --- visits (tqueue) ---
    // Visits entered on the day that have not left yet, optionally of one post type.
    QVector<Visit> openVisits(const QDate& day);
    QVector<Visit> openVisits(const QDate& day, PostType post);
    // Visits that left on the day.
    QVector<Visit> servedVisits(const QDate& day);
    // The day's open and served visits, held compactly.
    VisitRows openVisitRows(const QDate& day);
    VisitRows servedVisitRows(const QDate& day);
    // The latest visit of the phone entered on the day that has not left yet.
    std::optional<Visit> openVisitOf(const QString& phone, const QDate& day);
    // The visit of that key, as stored now.
    std::optional<Visit> visit(qint64 id);
    // Registers a car at entry; returns the new visit's id.
    qint64 enterVisit(const QDate& day, const QTime& time, const QString& phone, PostType post,
                      qint64 tariffId);
    // Settles one visit that is still open; returns false when it was settled meanwhile (by the other
    // gate) or does not exist, in which case nothing changes.
    bool settleVisit(qint64 visitId, const QDate& day, const QTime& time, const QString& price);
    // Settled visits of a phone that left between the two days, both included.
    int settledVisitsOf(const QString& phone, const QDate& first, const QDate& last);
    // Within a transaction: every other gate that holds the same phone waits until it ends.
    void holdPhone(const QString& phone);
    // Whether the database keeps what each exit charged (its tables are of a version that has
    // tcharge); asked once per database opened.
    bool keepsCharges();
    // What a visit was charged at its exit; none for visits settled before it was kept.
    void addCharge(const Charge& charge);
    std::optional<Charge> charge(qint64 visitId);
    // The visits that left between the two days (both included) and what their tickets charged,
    // optionally of one post type. On tables without charges, only the visits are counted.
    PaidTotal paidLeftBetween(const QDate& first, const QDate& last,
                              std::optional<PostType> post = std::nullopt);
    // The charges stored for the visits whose keys lie between the two, both included, in key order.
    ChargeRows charges(qint64 firstVisitId, qint64 lastVisitId);
    // What the tickets of a list of visits just read (in key order) charged, counted as
    // paidLeftBetween counts those of a period: after a long list is read, quicker than
    // paidLeftBetween, which reads the period's visits again and looks up each charge.
    PaidTotal paidOfRows(const VisitRows& rows);
    // A customer's every visit, oldest first, each with what it was charged when that is known.
    QVector<CustomerVisit> visitsOfPhone(const QString& phone);

    // --- the cash desk (tshift, tpayment, tcashmove) ---
    // Whether the tables keep the desk's shifts and payments; asked once per database opened.
    bool keepsPayments();
    // The shift open now (at either gate's console); none when none is.
    std::optional<Shift> openShift();
    std::optional<Shift> shift(qint64 id);
    // Opens a shift. Throws CashDeskError when one is open already.
    Shift startShift(const QString& cashier, Money cash, const QDateTime& at);
    // Closes the open shift with the cash counted; what the drawer should hold is worked out from
    // the shift's own rows in the same transaction. Throws CashDeskError when the shift is not the
    // open one (closed meanwhile at the other console).
    Shift closeShift(qint64 shiftId, Money counted, const QDateTime& at);
    // Records a visit's exit ticket paid, by the amount its charge keeps, in the open shift: the
    // row is committed when this returns. Throws CashDeskError (no shift open, a visit without an
    // exit ticket or of zero, a ticket paid already: the message names the earlier payment).
    Payment payVisit(qint64 visitId, PayMethod method, const QDateTime& at);
    // Undoes a payment of the open shift by a row of its own. Throws CashDeskError when the payment
    // is of another shift, is a cancellation or was cancelled already, or no reason is given.
    Payment cancelPayment(qint64 paymentId, const QString& reason, const QDateTime& at);
    // Cash put into the open shift's drawer (positive) or taken out (negative), with its reason.
    CashMove moveCash(qint64 shiftId, Money amount, const QString& reason, const QDateTime& at);
    // Within the exit's own transaction: a ticket of zero stands paid by itself, in the shift open
    // now when there is one.
    void addFreeExitPayment(qint64 visitId, const QDateTime& at);
    std::optional<Payment> payment(qint64 id);
    // A visit's payment that no cancellation undoes; none while the ticket is unpaid.
    std::optional<Payment> standingPaymentOf(qint64 visitId);
    std::optional<Payment> cancellationOf(qint64 paymentId);
    QVector<Payment> paymentsOfShift(qint64 shiftId);
    QVector<CashMove> cashMovesOf(qint64 shiftId);
    // Exit tickets of the days above zero that no payment stands for, newest first.
    QVector<UnpaidExit> unpaidExits(const QDate& first, const QDate& last);
    // Shifts that were open at some moment of the days, oldest first.
    QVector<Shift> shiftsBetween(const QDate& first, const QDate& last);
    // Payments and cancellations made on the days, in the order they were made, with their visits.
    QVector<PaymentLine> paymentLines(const QDate& first, const QDate& last);

    // --- barriers and vehicle loops (tbarrier, tpassage) ---
    // Whether the tables keep the barriers' openings and the loops' passages.
    bool keepsBarriers();
    // Keeps an opening as it went (its pulse sent, or why not); returns it with its id. Committed
    // when this returns.
    BarrierOpening addOpening(const BarrierOpening& opening);
    // A car went over a gate's loop: it uses the newest opening of that gate since `since` that took
    // its pulse and no passage has used yet; without one it is kept as a car without a ticket. The
    // choice and the row are one transaction, so two readers of one loop never share an opening.
    Passage addPassage(BarrierGate gate, const QDateTime& passedAt, const QDateTime& since);
    // Openings and passages made on the days, both included, in the order they were made.
    QVector<BarrierOpening> openingsBetween(const QDate& first, const QDate& last);
    QVector<Passage> passagesBetween(const QDate& first, const QDate& last);
    // Openings that failed on the days and that no later opening of the same gate and visit (or, for
    // staff and emergency, no later opening at all of that gate) made good, oldest first.
    QVector<BarrierOpening> failedOpeningsBetween(const QDate& first, const QDate& last);

    // --- phone numbers kept only as long as needed ---
    // What stands in a visit's phone column once its number is forgotten: counts, times and money
    // stay for the reports, and no number typed at a gate ever matches it.
    static const QString kForgottenPhone;
    // Forgets the numbers of at most `most` visits that left before the day; returns how many. Called
    // again while it returns `most`, each call is a short transaction of its own.
    qint64 forgetPhonesLeftBefore(const QDate& day, int most);
    // Forgets one number in every visit of it that left; returns how many. A visit still in service
    // keeps its number until it leaves.
    qint64 forgetPhone(const QString& phone);
    // After numbers were forgotten: no earlier version of the changed pages is left on the disk
    // beside the database file. False while a reader of another connection still needs them: then
    // it must be tried again later.
    bool eraseFreedSpace();
    // For a connection that reads long lists once through (a period, a report): a small page cache,
    // since no page is read twice, so that several such readers at once hold little memory.
    void keepFewPages();

    // Visits that left between the two days, both included, optionally of one post type.
    QVector<Visit> visitsLeftBetween(const QDate& first, const QDate& last);
    QVector<Visit> visitsLeftBetween(const QDate& first, const QDate& last, PostType post);
    // The same, held compactly: a year of visits in a few tens of megabytes.
    VisitRows visitRowsLeftBetween(const QDate& first, const QDate& last, std::optional<PostType> post);
    // A long period is read faster in parts of its keys, several at once, each on a store of its
    // own: the keys that part it into `parts` reads of about equal work, in rising order (part k
    // holds the keys above bound k-1 and up to bound k); none when one read is about as quick.
    std::vector<qint64> keyPartsOfPeriod(const QDate& first, const QDate& last, int parts);
    // One of those parts.
    VisitRows visitRowsLeftBetween(const QDate& first, const QDate& last, std::optional<PostType> post,
                                   const KeyRange& keys);
    // The visits that left between the two days, each with its charge where one is stored, handed to
    // `take` in key order in batches of about batchRows while they are read (one statement, one
    // moment): a report of any length holds one batch at a time. `take` may move a batch's contents
    // out, and must not use this store.
    void visitBatchesLeftBetween(const QDate& first, const QDate& last, qsizetype batchRows,
                                 const TakeVisits& take);
    // Calls f for each visit that left between the two days, in key order. The list is read whole
    // (compactly) first, so no lock is held while f formats what it gets.
    template <class F>
    void forEachVisitLeftBetween(const QDate& first, const QDate& last, std::optional<PostType> post, F&& f);

    // --- what changed, for lists kept in memory ---
    // A change to a visit made through this store: a visit entered, or one settled (its key, exit
    // date and time and price set).
    struct VisitChange {
        Visit visit;
        bool settled = false;
        std::optional<Charge> charge;  // of a settled visit, once stored
    };
    // Where the record of this store's own changes stands; pass it to ownChangesSince later.
    qint64 ownChangeMark() const { return changeMark_; }
    // This store's own changes since the mark, oldest first; none when they are no longer all known.
    std::optional<QVector<VisitChange>> ownChangesSince(qint64 mark) const;
    // Moves whenever another connection commits a change that bears on the lists of the day; none
    // when the engine cannot tell. On a file it is SQLite's own count of other connections'
    // commits. On the server it is the day's visits entered and visits left, less those this store
    // made itself: the gates only ever add visits and settle them, so every change another gate
    // makes moves one of the two (an edit by hand with the server's own tools does not).
    std::optional<qint64> othersVersion(const QDate& day);

    // Called whenever the server goes from answering to not answering, or back; the store is on a
    // server. Called after the store's call is done, so the watcher may use the store.
    void setServerWatcher(std::function<void(bool answers)> watcher) { serverWatcher_ = std::move(watcher); }
    // Whether the server answered the store's last call; true on a file.
    bool serverAnswers() const { return serverAnswers_; }
    // Whether a server takes connections now, asked without logging in and without this store;
    // safe on any thread.
    static bool serverTakesConnections(const DbServer& server);

private:
    // One use of the engine, for the length of a store's call: the engine may bound how long it
    // waits for its server meanwhile, and the store learns afterwards whether the server answered.
    class Use {
    public:
        Use(Store& store, SqlEngine& engine);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        SqlEngine* operator->() const { return &engine_; }
        operator SqlEngine&() const { return engine_; }

    private:
        Store& store_;
        SqlEngine& engine_;
    };

    void recordChange(VisitChange change);
    Use engine();
    // Opens the engine on server_; the watcher learns whether it answered.
    void connectServer();
    void noteServer(bool answers);
    void scanVisitsLeftBetween(const QDate& first, const QDate& last, std::optional<PostType> post,
                               const std::function<void(const Visit&)>& f);

    std::unique_ptr<SqlEngine> engine_;
    QString path_;
    bool networkDrive_ = false;
    std::optional<DbServer> server_;
    // The latest own changes; older ones are forgotten, and a list that missed them is read anew.
    static constexpr qsizetype kChangesKept = 4096;
    QVector<VisitChange> changes_;
    qint64 changeMark_ = 0;  // changes recorded so far
    // This store's own visits entered and left, by day, for the server's version.
    struct DayCounts {
        qint64 entered = 0;
        qint64 left = 0;
    };
    QHash<QDate, DayCounts> ownCounts_;
    int uses_ = 0;                      // store calls under way, nested ones included
    std::optional<bool> keepsCharges_;  // known once asked, forgotten when another database opens
    std::optional<bool> keepsPayments_;
    std::optional<bool> keepsBarriers_;
    bool serverAnswers_ = true;
    std::function<void(bool)> serverWatcher_;
};

template <class F>
void Store::forEachVisitLeftBetween(const QDate& first, const QDate& last, std::optional<PostType> post,
                                    F&& f) {
    scanVisitsLeftBetween(first, last, post, std::function<void(const Visit&)>(std::forward<F>(f)));
}

}  // namespace lavena
