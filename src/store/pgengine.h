#pragma once

#include "store/engine.h"

namespace lavena {

// A database on a PostgreSQL server, shared by the gates of several PCs. The server keeps every
// statement atomic and lets a long read run beside the gates' writes without blocking them.
class PgEngine final : public SqlEngine {
public:
    // Connects; throws DbError with a message in Russian when the server cannot be reached.
    explicit PgEngine(const DbServer& server);

    void advanceKeys() override;

protected:
    QStringList schemaStatements() const override;
    VisitRows readVisits(const QString& sql, const QVariantList& values) override;
    QString returningKey() const override;
    void reconnectIfLost() override;
    DbError failure(const QSqlError& error) override;

private:
    void connect();
    bool connectionLost() const;

    DbServer server_;
    bool dropped_ = false;  // the server ended the session; its connection is opened anew
};

}  // namespace lavena
