#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>
#include <functional>

namespace lavena {

// A report mail that did not go out and waits to be tried again.
struct OutboxEntry {
    QString file;     // the report file, full path
    QString subject;  // as first composed: the report's own date
    QDateTime since;  // first failure
    QDateTime tried;  // last attempt
    QString reason;   // why the last attempt failed, for staff
};

// The reports that wait for the mail server, kept in a small file beside the reports so that they
// survive a restart, and the reports the server has accepted, so that none is mailed twice. Every
// call reads the file afresh: both gates' programs may share one folder, and a change holds the
// outbox's lock. A file that cannot be read is moved aside ("outbox.json.bad-<moment>", the log says
// so) and the reports of the last days in its folder wait again, their reason saying why.
class Outbox {
public:
    explicit Outbox(QString path);
    static QString fileName() { return QStringLiteral("outbox.json"); }

    QVector<OutboxEntry> waiting() const;
    bool isWaiting(const QString& file) const;
    // Remembers a failed report, or updates the one of that file.
    void put(const OutboxEntry& entry);
    // The server took the report: it no longer waits, and it counts as sent.
    void markSent(const QString& file, const QDateTime& when);
    bool wasSent(const QString& file) const;

private:
    struct Contents {
        QVector<OutboxEntry> waiting;
        QVector<QPair<QString, QDateTime>> sent;
    };
    Contents load() const;
    Contents recover(const QString& why) const;
    void save(const Contents& c) const;
    // Reads, edits and writes the outbox under its lock.
    void change(const std::function<void(Contents&)>& edit);
    QString path_;
};

}  // namespace lavena
