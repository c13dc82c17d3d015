#include "site/reportmailing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>

#include "domain/clock.h"
#include "domain/texts.h"
#include "io/background.h"
#include "io/csvreport.h"
#include "io/log.h"
#include "io/mailreason.h"
#include "io/mailworker.h"
#include "io/wholefile.h"
#include "site/dbserver.h"
#include "site/sitesettings.h"
#include "store/store.h"

namespace lavena {

namespace {

const QTime kDailyReportTime(8, 30);
const QTime kAfterStartDeadline(9, 0);

// An alert kept for the outbox: its text is the mail's, nothing is attached.
bool isAlertFile(const QString& file) {
    const QString name = QFileInfo(file).fileName();
    return name.startsWith(QLatin1String("alert-")) && name.endsWith(QLatin1String(".txt"));
}

// What became of writing one report.
struct Written {
    QString failure;  // empty when it was written (whole or with its errors marked)
};

}  // namespace

ReportMailing::ReportMailing(Store& store, const SiteSettings& settings, const Clock& clock, QString folder,
                             QObject* parent)
    : QObject(parent),
      store_(store),
      settings_(settings),
      clock_(clock),
      folder_(std::move(folder)),
      startDay_(clock.today()) {
    mailer_ = new MailWorker(this);
    connect(mailer_, &MailWorker::sent, this, &ReportMailing::mailFinished);
    afterStartTimer_ = new QTimer(this);
    afterStartTimer_->setObjectName(QStringLiteral("Timer_otchet"));
    afterStartTimer_->setInterval(30 * 60 * 1000);
    connect(afterStartTimer_, &QTimer::timeout, this, &ReportMailing::sendReportAfterStart);
    outboxTimer_ = new QTimer(this);
    outboxTimer_->setObjectName(QStringLiteral("Timer_outbox"));
    outboxTimer_->setInterval(kOutboxMinutes * 60 * 1000);
    connect(outboxTimer_, &QTimer::timeout, this, &ReportMailing::retryOutbox);
    dailyTimer_ = new QTimer(this);
    dailyTimer_->setObjectName(QStringLiteral("Timer_daily"));
    dailyTimer_->setInterval(60 * 1000);
    connect(dailyTimer_, &QTimer::timeout, this, &ReportMailing::checkDailyReport);
}

ReportMailing::~ReportMailing() {
    for (QFuture<void>& write : writes_)
        write.waitForFinished();
}

QString ReportMailing::folder() const {
    return folder_.isEmpty() ? QDir::currentPath() : folder_;
}

Outbox ReportMailing::outbox() const {
    return Outbox(QDir(folder()).absoluteFilePath(Outbox::fileName()));
}

QVector<OutboxEntry> ReportMailing::waiting() const {
    return outbox().waiting();
}

void ReportMailing::armDailyReport() {
    afterStartTimer_->start();
    dailyTimer_->start();
}

void ReportMailing::startOutbox() {
    outboxTimer_->start();
    retryOutbox();
}

bool ReportMailing::mailing() const {
    return writing_ > 0 || !mailer_->idle();
}

void ReportMailing::mailCurrentDayReport() {
    const QDate today = clock_.today();
    mailReport(currentDayReportName(today), today, today, today);
}

void ReportMailing::mailPreviousDayReport() {
    const QDate yesterday = clock_.now().addDays(-1).date();
    mailReport(previousDayReportName(yesterday), yesterday, yesterday, yesterday);
}

void ReportMailing::mailPeriodReport(const QDate& first, const QDate& last) {
    mailReport(periodReportName(first, last), first, last, last);
}

void ReportMailing::mailReport(const QString& fileName, const QDate& first, const QDate& last,
                               const QDate& date) {
    // The new report replaces an older one of that name only once it is whole; one that is not is
    // never sent, and the reason stands in the status line.
    const QString path = QDir(folder()).absoluteFilePath(fileName);
    const QString subject = QStringLiteral("Otchet ") + printedDate(date);
    ++writing_;
    emit statusChanged(QStringLiteral("Отправка…"), QString());
    const StoreAddress where = addressOf(store_);
    writes_.removeIf([](const QFuture<void>& write) { return write.isFinished(); });
    writes_ << QFuture<void>(runInBackground(
        this,
        [where, path, first, last]() {
            Written out;
            try {
                Store store;
                openAt(store, where);
                store.keepFewPages();
                WholeFile file(path, WholeFile::GroupReads);  // the mode is set before the first number
                const bool whole = writeVisitReport(file.device(), store, first, last);
                file.commit();
                Log::line((whole ? QStringLiteral("report written: ")
                                 : QStringLiteral("report written with errors: ")) +
                          path);
            } catch (const std::exception& e) {
                out.failure = QString::fromUtf8(e.what());
                if (dynamic_cast<const ReportNotWritten*>(&e) && QFileInfo::exists(path))
                    out.failure += QStringLiteral("; прежний файл сохранён");
                Log::line(QStringLiteral("report not written, not sent: ") + path + QStringLiteral(": ") +
                          out.failure);
            }
            return out;
        },
        [this, path, subject, fileName](const Written& out) {
            --writing_;
            emit reportWritten(path, out.failure);
            if (!out.failure.isEmpty()) {
                emit statusChanged(QStringLiteral("Не отправлено: отчёт не записан"), out.failure);
                // A daily report that could not be written (a full disk, the database away) stays
                // due: tried again with the outbox's patience.
                if (path == QDir(folder()).absoluteFilePath(previousDayReportName(dailyDone_.addDays(-1)))) {
                    dailyDone_ = QDate();
                    dailyRetryAt_ = clock_.now().addSecs(kOutboxMinutes * 60);
                }
                return;
            }
            // Listed as the attachment only now that it is whole and goes out.
            emit reportListed(fileName);
            sendWritten(path, subject);
        }));
}

void ReportMailing::sendWritten(const QString& file, const QString& subject) {
    subjects_.insert(file, subject);
    mailer_->send(composeMail(file, subject), file);
}

Mail ReportMailing::composeMail(const QString& file, const QString& subject) const {
    const MailAccount account = settings_.mailAccount();
    Mail mail;
    parseServer(settings_.mailServer(), QString::fromLatin1(kDefaultMailServer), 465, &mail.host, &mail.port);
    mail.caFile = settings_.mailCertificates();
    mail.user = account.mailbox;
    mail.password = account.password;
    mail.recipients = parseRecipients(account.recipients);
    mail.subject = subject;
    mail.date = clock_.now();
    if (isAlertFile(file)) {
        QFile text(file);
        if (text.open(QIODevice::ReadOnly))
            mail.body = QString::fromUtf8(text.readAll());
    } else {
        mail.attachments << file;
    }
    return mail;
}

void ReportMailing::sendAlert(const AlertMail& alert) {
    Log::line(QStringLiteral("alert: \"%1\"").arg(alert.subject));
    if (!settings_.alertsOn()) {
        Log::line(QStringLiteral("alert not mailed: alerts are off"));
        return;
    }
    const MailAccount account = settings_.mailAccount();
    if (account.mailbox.trimmed().isEmpty() || parseRecipients(account.recipients).isEmpty()) {
        Log::line(QStringLiteral("alert not mailed: no mail account or recipient set"));
        return;
    }
    const QDateTime now = clock_.now();
    const QString name = QDir(folder()).absoluteFilePath(
        QStringLiteral("alert-%1-%2")
            .arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")), alertKindName(alert.kind)));
    // Two alerts of a kind in one second (two sites of a chain) are two mails, not one file twice.
    QString file = name + QStringLiteral(".txt");
    for (int n = 2; QFileInfo::exists(file); ++n)
        file = name + QStringLiteral("-%1.txt").arg(n);
    try {
        WholeFile text(file, WholeFile::GroupReads);
        text.write(alert.body.toUtf8() + '\n');
        text.commit();
    } catch (const FileWriteError& e) {
        // A disk too full for a few hundred bytes: the mail goes once, from memory, and a failure
        // is not kept for another try.
        Log::line(QStringLiteral("alert not kept for the outbox: ") + QString::fromUtf8(e.what()));
        Mail mail = composeMail(file, alert.subject);
        mail.body = alert.body;
        subjects_.insert(file, alert.subject);
        mailer_->send(mail, file);
        return;
    }
    sendWritten(file, alert.subject);
}

void ReportMailing::mailFinished(const QString& file, const MailResult& result) {
    const QString subject = subjects_.take(file);
    Outbox box = outbox();
    const QDateTime now = clock_.now();
    // "Sent" only once the server took the message; a failure says why, without a box that would
    // block the terminal, and the report waits in the outbox. Who and what, never the password.
    Log::line(result.sent
                  ? QStringLiteral("mail sent: \"%1\", %2").arg(subject, file)
                  : QStringLiteral("mail not sent: \"%1\": %2 (%3)").arg(subject, result.error, file));
    // An alert says nothing in the report's status line: staff read there what became of theirs.
    const bool report = !isAlertFile(file);
    try {
        if (result.sent) {
            box.markSent(file, now);
            if (report)
                emit statusChanged(QStringLiteral("Отправлено!"), QString());
        } else {
            const QString reason = result.reason.isEmpty() ? mailFailureReason(result.error) : result.reason;
            if (QFileInfo::exists(file))
                box.put({file, subject, now, now, reason});
            if (report)
                emit statusChanged(QStringLiteral("Не отправлено: ") + reason, result.error);
        }
    } catch (const std::exception& e) {
        // The outbox could not be written (a full disk): the mail's outcome stands, the log says why.
        Log::line(QStringLiteral("outbox not written: ") + QString::fromUtf8(e.what()));
    }
    emit outboxChanged();
}

void ReportMailing::retryOutbox() {
    if (!QFileInfo::exists(QDir(folder()).absoluteFilePath(Outbox::fileName())))
        return;
    // Where both gates' programs share the folder, one of them tries the outbox: the other would
    // mail the same reports a second time.
    if (!outboxLock_) {
        auto lock =
            std::make_unique<QLockFile>(QDir(folder()).absoluteFilePath(QStringLiteral("outbox.lock")));
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0))
            return;
        outboxLock_ = std::move(lock);
    }
    for (const OutboxEntry& e : waiting()) {
        if (mailer_->busyWith(e.file))
            continue;
        if (!QFileInfo::exists(e.file)) {
            // Removed by staff: nothing left to send.
            outbox().markSent(e.file, clock_.now());
            continue;
        }
        sendWritten(e.file, e.subject);
    }
    emit outboxChanged();
}

void ReportMailing::checkDailyReport() {
    const QDateTime now = clock_.now();
    // The day of start-up has its own check, 30 minutes after the start.
    if (now.date() <= startDay_ || now.time() < kDailyReportTime || dailyDone_ == now.date())
        return;
    if (dailyRetryAt_.isValid() && now < dailyRetryAt_)
        return;
    dailyDone_ = now.date();
    dailyRetryAt_ = QDateTime();
    const QString file = QDir(folder()).absoluteFilePath(previousDayReportName(now.date().addDays(-1)));
    const Outbox box = outbox();
    if (box.wasSent(file) || box.isWaiting(file) || mailer_->busyWith(file))
        return;
    mailPreviousDayReport();
}

void ReportMailing::sendReportAfterStart() {
    afterStartTimer_->stop();
    const QDateTime now = clock_.now();
    if (now < QDateTime(now.date(), kAfterStartDeadline))
        mailPreviousDayReport();
}

}  // namespace lavena
