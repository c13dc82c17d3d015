// Report mail in the background: the status in Label13, the outbox of reports that wait for the
// server, and the daily previous-day report of an exit gate that keeps running.

#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLockFile>
#include <QPushButton>
#include <QTimer>

#include "domain/clock.h"
#include "domain/texts.h"
#include "gui/console/console.h"
#include "gui/widgets/guard.h"
#include "gui/widgets/widgets.h"
#include "io/csvreport.h"
#include "io/log.h"
#include "io/mailreason.h"
#include "io/mailworker.h"
#include "io/outbox.h"

namespace lavena {

namespace {

constexpr int kOutboxMinutes = 15;
const QTime kDailyReportTime(8, 30);

// The outbox of the reports written into a folder.
Outbox outboxIn(const QString& folder) {
    return Outbox(QDir(folder).absoluteFilePath(Outbox::fileName()));
}

}  // namespace

void TaForm1::buildMailControls() {
    // Inside the mail group, right of its buttons; long reasons wrap onto a second line.
    Label13->setGeometry(720, 80, 217, 50);
    Label13->setWordWrap(true);
    Label13->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    Label_outbox =
        placeLabel(GroupBox4, "Label_outbox", QStringLiteral("Ждут отправки:"), 800, 272, tahoma(13));
    lb_outbox = place<QListWidget>(GroupBox4, "lb_outbox", 800, 292, 161, 117);
    lb_outbox->setFont(tahoma(11));
    lb_outbox->setWordWrap(true);

    mailer_ = new MailWorker(this);
    connect(mailer_, &MailWorker::sent, this, [this](const QString& file, const MailResult& result) {
        runGuarded(dialogs(), [&]() { mailFinished(file, result); });
    });

    Timer_outbox = new QTimer(this);
    Timer_outbox->setObjectName(QStringLiteral("Timer_outbox"));
    Timer_outbox->setInterval(kOutboxMinutes * 60 * 1000);
    connect(Timer_outbox, &QTimer::timeout, this,
            [this]() { runGuarded(dialogs(), [this]() { Timer_outboxTimer(); }); });
    Timer_daily = new QTimer(this);
    Timer_daily->setObjectName(QStringLiteral("Timer_daily"));
    Timer_daily->setInterval(60 * 1000);
    connect(Timer_daily, &QTimer::timeout, this,
            [this]() { runGuarded(dialogs(), [this]() { Timer_dailyTimer(); }); });
}

void TaForm1::startMailing() {
    startDay_ = clock().today();
    // The exit gate is the one with the daily report.
    if (Timer_otchet->isActive())
        Timer_daily->start();
    Timer_outbox->start();
    Timer_outboxTimer();
}

bool TaForm1::mailing() const {
    return !mailer_->idle();
}

void TaForm1::showMailStatus(const QString& text, const QString& detail) {
    Label13->setToolTip(detail.isEmpty() ? text : text + QStringLiteral("\n") + detail);
    // Two lines of the label at most.
    const QFontMetrics fm = Label13->fontMetrics();
    Label13->setText(fm.elidedText(text, Qt::ElideRight, 2 * Label13->width() - fm.averageCharWidth() * 6));
}

Mail TaForm1::composeMail(const QString& file, const QString& subject) const {
    Mail mail;
    parseServer(settings_.read_setting(QStringLiteral("mail"), QStringLiteral("server")),
                QString::fromLatin1(kDefaultMailServer), 465, &mail.host, &mail.port);
    mail.caFile = settings_.read_setting(QStringLiteral("mail"), QStringLiteral("cafile"));
    mail.user = e_mail->text();
    mail.password = e_mail_password->text();
    mail.recipients = parseRecipients(e_res->text());
    mail.subject = subject;
    mail.date = clock().now();
    mail.attachments << file;
    return mail;
}

void TaForm1::send() {
    // The report's own date: its day, or the end of its period.
    const QString subject =
        QStringLiteral("Otchet ") + printedDate(mailDate_.isValid() ? mailDate_ : dtp2->date());
    for (int i = 0; i < ListBox1->count(); ++i) {
        const QString file = QDir::current().absoluteFilePath(ListBox1->item(i)->text());
        mailSubjects_.insert(file, subject);
        mailer_->send(composeMail(file, subject), file);
    }
    showMailStatus(QStringLiteral("Отправка…"));
}

void TaForm1::mailFinished(const QString& file, const MailResult& result) {
    const QString subject = mailSubjects_.take(file);
    Outbox outbox = outboxIn(QFileInfo(file).absolutePath());
    const QDateTime now = clock().now();
    // "Sent" only once the server took the message; a failure says why, without a box that would
    // block the terminal, and the report waits in the outbox.
    // Who and what, never the password.
    Log::line(result.sent
                  ? QStringLiteral("mail sent: \"%1\", %2").arg(subject, file)
                  : QStringLiteral("mail not sent: \"%1\": %2 (%3)").arg(subject, result.error, file));
    if (result.sent) {
        outbox.markSent(file, now);
        showMailStatus(QStringLiteral("Отправлено!"));
    } else {
        const QString reason = result.reason.isEmpty() ? mailFailureReason(result.error) : result.reason;
        outbox.put({file, subject, now, now, reason});
        showMailStatus(QStringLiteral("Не отправлено: ") + reason, result.error);
    }
    showOutbox();
}

void TaForm1::Timer_outboxTimer() {
    const QString folder = QDir::currentPath();
    if (!QFileInfo::exists(QDir(folder).absoluteFilePath(Outbox::fileName())))
        return;
    // Where both gates' programs share the folder, one of them tries the outbox: the other would
    // mail the same reports a second time.
    if (!outboxLock_) {
        auto lock = std::make_unique<QLockFile>(QDir(folder).absoluteFilePath(QStringLiteral("outbox.lock")));
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0))
            return;
        outboxLock_ = std::move(lock);
    }
    for (const OutboxEntry& e : outboxIn(folder).waiting()) {
        if (mailer_->busyWith(e.file))
            continue;
        if (!QFileInfo::exists(e.file)) {
            // Removed by staff: nothing left to send.
            outboxIn(folder).markSent(e.file, clock().now());
            continue;
        }
        mailSubjects_.insert(e.file, e.subject);
        mailer_->send(composeMail(e.file, e.subject), e.file);
    }
    showOutbox();
}

void TaForm1::Timer_dailyTimer() {
    const QDateTime now = clock().now();
    // The day of start-up has its own check, 30 minutes after the start.
    if (now.date() <= startDay_ || now.time() < kDailyReportTime || dailyDone_ == now.date())
        return;
    dailyDone_ = now.date();
    const QString file = QDir::current().absoluteFilePath(previousDayReportName(now.date().addDays(-1)));
    const Outbox outbox = outboxIn(QDir::currentPath());
    if (outbox.wasSent(file) || outbox.isWaiting(file) || mailer_->busyWith(file))
        return;
    btn_otchet1->click();
}

void TaForm1::showOutbox() {
    lb_outbox->clear();
    for (const OutboxEntry& e : outboxIn(QDir::currentPath()).waiting()) {
        auto* item =
            new QListWidgetItem(QFileInfo(e.file).fileName() + QStringLiteral("\n") + e.reason, lb_outbox);
        item->setToolTip(QFileInfo(e.file).fileName() + QStringLiteral(": ") + e.reason +
                         QStringLiteral(" (попытка ") + e.tried.toString(QStringLiteral("dd.MM.yyyy HH:mm")) +
                         QStringLiteral(")"));
    }
}

}  // namespace lavena
