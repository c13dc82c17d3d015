#pragma once

// SQL of a test's own, run on a database file through a connection of its own, as another program
// or the other gate's instance would: rows the program itself never writes, a dropped table, a lock.

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <stdexcept>

namespace lavena::test {

class RawConnection {
public:
    explicit RawConnection(const QString& dbPath) {
        static QAtomicInt counter;
        name_ = QStringLiteral("raw-%1").arg(counter.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(dbPath);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
    }
    // A connection of its own to a database server.
    RawConnection(const QString& host, int port, const QString& name, const QString& user,
                  const QString& password) {
        static QAtomicInt counter;
        name_ = QStringLiteral("rawpg-%1").arg(counter.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
        db.setHostName(host);
        db.setPort(port);
        db.setDatabaseName(name);
        db.setUserName(user);
        db.setPassword(password);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
    }
    ~RawConnection() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Runs one statement; throws std::runtime_error with the engine's message when it fails.
    void exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        if (!q.exec(sql))
            throw std::runtime_error(q.lastError().databaseText().toStdString());
    }

    // The first column of the first row of a query, as text; empty text for none or null.
    QString value(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        if (!q.exec(sql))
            throw std::runtime_error(q.lastError().databaseText().toStdString());
        return q.next() ? q.value(0).toString() : QString();
    }

    // Every row of a query, each as its columns' texts joined by "|" (null as empty text).
    QStringList rows(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        if (!q.exec(sql))
            throw std::runtime_error(q.lastError().databaseText().toStdString());
        QStringList out;
        while (q.next()) {
            QStringList columns;
            for (int i = 0; i < q.record().count(); ++i)
                columns << q.value(i).toString();
            out << columns.join(QLatin1Char('|'));
        }
        return out;
    }

private:
    QString name_;
};

// Runs one statement on the file and closes the connection again.
inline void rawSql(const QString& dbPath, const QString& sql) {
    RawConnection(dbPath).exec(sql);
}

}  // namespace lavena::test
