#pragma once

#include <QHash>

#include "store/engine.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lavena {

// A database file read and written through SQLite. Both gates' instances on one PC open the same
// file: a statement that meets the other instance's lock waits for it (busy timeout).
class SqliteEngine final : public SqlEngine {
public:
    // Opens the file; an empty path opens a private empty database. Throws DbError. A file on a
    // local disk runs with a write-ahead log; one on a network drive keeps the rollback journal.
    SqliteEngine(const QString& path, int busyTimeoutMs);
    ~SqliteEngine() override;

    bool onNetworkDrive() const { return networkDrive_; }

    std::optional<qint64> dataVersion() override;
    void copyInto(const QString& file) override;
    QString integrityCheck() override;
    bool eraseFreedSpace() override;
    void keepFewPages() override;
    std::optional<Tariff> tariff(qint64 id) override;
    bool settleVisit(qint64 visitId, const QDate& day, const QTime& time, const QString& price) override;
    void addCharge(const Charge& charge) override;
    PaidTotal paidOfRows(const VisitRows& rows, bool withCharges) override;
    std::optional<Visit> openVisitOf(const QString& phone, const QDate& day) override;
    bool readsChargesBesideRows() const override { return true; }

protected:
    QStringList schemaStatements() const override;
    // A 64-bit integer key that is the row's own key.
    QString visitKeyType() const override;
    QString keyColumn() const override;
    void hold(const QString& name) override;
    QVector<UnpaidExit> unpaidExits(const QDate& first, const QDate& last) override;
    QString visitTable(const VisitFilter& filter) override;
    void readVisits(const QString& sql, const QVariantList& values, bool withCharges, qsizetype batchRows,
                    const TakeVisits& take) override;
    ChargeRows readCharges(const QString& sql, const QVariantList& values) override;
    // Through statements kept prepared: every exit runs one transaction.
    void beginTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() override;

private:
    // Runs a statement kept prepared that returns no rows; throws DbError.
    void run(const QByteArray& sql);
    // Runs a statement kept prepared with these values bound (an invalid QVariant is NULL); f is
    // called for each row.
    template <class F>
    void eachRow(const QString& sql, const QVariantList& values, F&& f);
    // The driver's own connection; throws DbError when it is not open.
    sqlite3* connection();
    // A statement prepared once on that connection; throws DbError when it does not prepare.
    sqlite3_stmt* statement(const QByteArray& sql);

    bool networkDrive_ = false;
    QHash<QByteArray, sqlite3_stmt*> statements_;  // visit reads and the like, prepared once
};

// Whether a file system type (statfs's f_type) is a network file system, where SQLite's locks are
// unreliable and a write-ahead log does not work.
bool isNetworkFileSystemType(qint64 type);
// Whether the folder of a file lies on such a file system.
bool isOnNetworkDrive(const QString& path);

}  // namespace lavena
