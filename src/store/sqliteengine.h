#pragma once

#include "store/engine.h"

namespace lavena {

// A database file read and written through SQLite. Both gates' instances on one PC open the same
// file: a statement that meets the other instance's lock waits for it (busy timeout).
class SqliteEngine final : public SqlEngine {
public:
    // Opens the file; an empty path opens a private empty database. Throws DbError.
    SqliteEngine(const QString& path, int busyTimeoutMs);

    std::optional<qint64> dataVersion() override;

protected:
    QStringList schemaStatements() const override;
    QString visitTable(const VisitFilter& filter) override;
    VisitRows readVisits(const QString& sql, const QVariantList& values) override;
};

}  // namespace lavena
