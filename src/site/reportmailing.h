#pragma once

#include <QDate>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>
#include <memory>

#include "domain/alerts.h"
#include "io/mailer.h"
#include "io/outbox.h"

class QLockFile;
class QTimer;

namespace lavena {

class Clock;
class MailWorker;
class SiteSettings;
class Store;

// The visit reports as CSV files in the data folder and their mail, with the outbox of mails that
// wait for the mail server, and the alerts the owner is mailed. The files are written and the
// mails sent in the background: staff and customers never wait for a disk or a server. The daily
// report of an exit gate: once, 30 minutes after start-up if still before 09:00, and every day
// after 08:30 while the program runs.
class ReportMailing : public QObject {
    Q_OBJECT
public:
    static constexpr int kOutboxMinutes = 15;

    // folder: where the reports, the outbox and the alerts are written; empty: the current directory
    // at the moment of writing.
    ReportMailing(Store& store, const SiteSettings& settings, const Clock& clock, QString folder,
                  QObject* parent = nullptr);
    // Reports still being written are finished first; a mail on its way gets a moment (MailWorker).
    ~ReportMailing() override;

    // An exit gate's daily report: once 30 minutes after start-up, then every day after 08:30.
    void armDailyReport();
    // Tries the outbox now and every 15 minutes.
    void startOutbox();

    // Writes a report of the visits that left between the two days under that file name and mails
    // it; date is the report's own date for the subject.
    void mailReport(const QString& fileName, const QDate& first, const QDate& last, const QDate& date);
    void mailCurrentDayReport();
    void mailPreviousDayReport();
    void mailPeriodReport(const QDate& first, const QDate& last);

    // Tries the reports of the outbox again; every 15 minutes and at start-up.
    void retryOutbox();
    // Once a day after 08:30, in an exit-gate program that keeps running: the previous day's report,
    // unless it went out already, waits in the outbox or is under way.
    void checkDailyReport();
    // Once, 30 minutes after an exit-gate start: the previous day's report, if still before 09:00.
    void sendReportAfterStart();
    // Tells the owner: the log says the alert; when alerts are on and mail is set up, it is kept as
    // a small text file beside the reports (alert-<moment>-<kind>.txt) and mailed to the report
    // recipients through the outbox, retried as reports are.
    void sendAlert(const AlertMail& alert);

    // Whether a report is being written or a mail is queued or on its way.
    bool mailing() const;
    // The mails that wait in the outbox, with why.
    QVector<OutboxEntry> waiting() const;
    QString folder() const;

signals:
    // The status line of the report mail: its text, and the whole story for its tooltip.
    void statusChanged(const QString& text, const QString& detail);
    // The report files of the mail being sent.
    void reportListed(const QString& fileName);
    // The outbox changed.
    void outboxChanged();
    // A report file was written (failure empty) or not; its mail follows when it was.
    void reportWritten(const QString& file, const QString& failure);

private:
    void sendWritten(const QString& file, const QString& subject);
    void mailFinished(const QString& file, const MailResult& result);
    Mail composeMail(const QString& file, const QString& subject) const;
    Outbox outbox() const;

    Store& store_;
    const SiteSettings& settings_;
    const Clock& clock_;
    QString folder_;
    MailWorker* mailer_;
    QDate startDay_;                         // the day of start-up: its report has its own check
    QHash<QString, QString> subjects_;       // of the mails on their way, by file
    int writing_ = 0;                        // reports being written
    QList<QFuture<void>> writes_;            // ... and their work, waited for at the end
    QDate dailyDone_;                        // the last day the daily check ran
    QDateTime dailyRetryAt_;                 // a daily report not written is tried again from then
    std::unique_ptr<QLockFile> outboxLock_;  // held by the program that retries the outbox
    QTimer* afterStartTimer_;                // the daily report, once, 30 minutes after an exit-gate start
    QTimer* outboxTimer_;                    // tries the outbox again, every 15 minutes
    QTimer* dailyTimer_;                     // looks for the day's report once a minute, exit gate only
};

}  // namespace lavena
