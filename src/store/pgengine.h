#pragma once

#include <memory>

#include "store/engine.h"

struct pg_conn;
struct pg_result;

namespace lavena {

// What a failed connection to a server means, in the words of the people at the console (empty when
// the engine's message is not one of the usual causes).
QString connectionCauseText(const QString& engineMessage);

// A database on a PostgreSQL server, shared by the gates of several PCs. The server keeps every
// statement atomic and lets a long read run beside the gates' writes without blocking them.
class PgEngine final : public SqlEngine {
public:
    // Connects; throws DbError with a message in Russian when the server cannot be reached.
    explicit PgEngine(const DbServer& server);
    ~PgEngine() override;

    void advanceKeys() override;
    void holdPhone(const QString& phone) override;
    void hold(const QString& name) override;
    void useBegins() override;
    void useEnds() override;
    std::optional<bool> serverAnswers() const override;
    PaidTotal paidOfRows(const VisitRows& rows, bool withCharges) override;
    std::optional<Payment> payIfAllowed(qint64 visitId, PayMethod method, const QDateTime& at) override;

    // Seconds the server may stay silent during a use before the connection is given up.
    static constexpr int kSilenceSeconds = 8;

    // Whether the server takes connections now, asked without logging in; safe on any thread, so
    // that waiting for a server that is away never holds the window's thread.
    static bool takesConnections(const DbServer& server);

protected:
    QStringList schemaStatements() const override;
    QStringList afterUpgradeStep(int version) const override;
    void readVisits(const QString& sql, const QVariantList& values, bool withCharges, qsizetype batchRows,
                    const TakeVisits& take) override;
    QString returningKey() const override;
    QString keyColumn() const override;
    QString momentType() const override;
    void reconnectIfLost() override;
    void answered() override;
    DbError failure(const QSqlError& error) override;

private:
    class SilenceGuard;

    void connect();
    // Runs a select and hands each row on to `each` (which may throw: the rest of the rows is then
    // cancelled) as the server sends it.
    template <class EachRow>
    void fetchRows(const QString& sql, const QVariantList& values, EachRow&& each);
    bool connectionLost() const;
    // The failure of a statement sent through libpq on the driver's connection (r: its result, or
    // none when it could not be sent), worded as the driver's failures are.
    DbError resultFailure(pg_conn* c, const pg_result* r);
    // Hands the connection's socket (a new one after every connect) to the silence guard.
    void watchSocket();

    DbServer server_;
    bool dropped_ = false;          // the server ended the session; its connection is opened anew
    bool answering_ = true;         // the server answered the last use
    bool paymentPrepared_ = false;  // the desk's payment statements, on this connection
    std::unique_ptr<SilenceGuard> silence_;
};

}  // namespace lavena
