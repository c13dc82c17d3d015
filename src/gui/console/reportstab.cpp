// The reports tab: the period view with its total, the printed summaries, the CSV reports and their
// mail in the background, with the outbox of reports that wait for the mail server.

#include "gui/console/reportstab.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLockFile>
#include <QPushButton>
#include <QTimer>

#include "domain/clock.h"
#include "domain/periodcharts.h"
#include "domain/texts.h"
#include "gui/console/chartswindow.h"
#include "gui/console/context.h"
#include "gui/console/customerwindow.h"
#include "gui/console/visitcells.h"
#include "gui/widgets/guard.h"
#include "gui/widgets/textgrid.h"
#include "gui/widgets/widgets.h"
#include "io/csvreport.h"
#include "io/inifile.h"
#include "io/log.h"
#include "io/mailreason.h"
#include "io/mailworker.h"
#include "io/outbox.h"
#include "io/wholefile.h"
#include "print/summaries.h"
#include "store/store.h"
#include "ui_reportstab.h"

namespace lavena {

namespace {

constexpr int kOutboxMinutes = 15;
const QTime kDailyReportTime(8, 30);

// The outbox of the reports written into a folder.
Outbox outboxIn(const QString& folder) {
    return Outbox(QDir(folder).absoluteFilePath(Outbox::fileName()));
}

// An alert kept for the outbox: its text is the mail's, nothing is attached.
bool isAlertFile(const QString& file) {
    const QString name = QFileInfo(file).fileName();
    return name.startsWith(QLatin1String("alert-")) && name.endsWith(QLatin1String(".txt"));
}

}  // namespace

ReportsTab::ReportsTab(ConsoleContext& context, std::function<QString()> logo, QWidget* parent)
    : QWidget(parent), context_(context), logo_(std::move(logo)) {
    setFont(tahoma(13));  // the console's face
    Ui::ReportsTab form;
    form.setupUi(this);
    applyFormFonts(this);
    firstDay_ = formControl<QDateEdit>(this, "dtp1");
    lastDay_ = formControl<QDateEdit>(this, "dtp2");
    selectButton_ = formControl<QPushButton>(this, "SCButton11");
    certificateButton_ = formControl<QPushButton>(this, "btn_spravka");
    tapeButton_ = formControl<QPushButton>(this, "SCButton13");
    syncClockButton_ = formControl<QPushButton>(this, "btn_synctime");
    clockState_ = formControl<QLabel>(this, "Label_clock");
    period_ = formControl<TextGrid>(this, "ncgrd1");
    periodTotal_ = formControl<QLabel>(this, "L_itogo2");
    periodPaidLabel_ = formControl<QLabel>(this, "L_paid2");
    customerButton_ = formControl<QPushButton>(this, "btn_client");
    customerWindow_ = new CustomerWindow(context_, this);
    chartsButton_ = formControl<QPushButton>(this, "btn_charts");
    chartsWindow_ = new ChartsWindow(this);
    reportFiles_ = formControl<QListWidget>(this, "ListBox1");
    mailbox_ = formControl<QLineEdit>(this, "e_mail");
    login_ = formControl<QLineEdit>(this, "e_mail_login");
    password_ = formControl<QLineEdit>(this, "e_mail_password");
    recipients_ = formControl<QLineEdit>(this, "e_res");
    currentDayButton_ = formControl<QPushButton>(this, "btn_otchet0");
    periodReportButton_ = formControl<QPushButton>(this, "btn_otchet_p");
    previousDayButton_ = formControl<QPushButton>(this, "btn_otchet1");
    mailStatus_ = formControl<QLabel>(this, "Label13");
    outbox_ = formControl<QListWidget>(this, "lb_outbox");

    period_->setColumns(
        {QStringLiteral("Время въезда"), QStringLiteral("Номер мобильника"), QStringLiteral("Время выезда"),
         QStringLiteral("Пост"), QStringLiteral("ID тарифа"), QStringLiteral("Цена")},
        {100, 200, 100, 80, 80, 80});
    period_->cells()->setEditable(true);  // staff may correct a cell before printing
    period_->setRows(5);

    // Labels sized to their text in the face they show it in.
    for (const char* name : {"Label6", "Label7", "Label8", "L_itogo2", "Label9", "Label10", "Label11",
                             "Label12", "Label_outbox"}) {
        formControl<QLabel>(this, name)->adjustSize();
    }

    mailer_ = new MailWorker(this);
    connect(mailer_, &MailWorker::sent, this, [this](const QString& file, const MailResult& result) {
        runGuarded(dialogs(), [&]() { mailFinished(file, result); });
    });
    outboxTimer_ = new QTimer(this);
    outboxTimer_->setObjectName(QStringLiteral("Timer_outbox"));
    outboxTimer_->setInterval(kOutboxMinutes * 60 * 1000);
    connect(outboxTimer_, &QTimer::timeout, this,
            [this]() { runGuarded(dialogs(), [this]() { retryOutbox(); }); });
    dailyTimer_ = new QTimer(this);
    dailyTimer_->setObjectName(QStringLiteral("Timer_daily"));
    dailyTimer_->setInterval(60 * 1000);
    connect(dailyTimer_, &QTimer::timeout, this,
            [this]() { runGuarded(dialogs(), [this]() { checkDailyReport(); }); });

    onClick(selectButton_, this, &ReportsTab::selectPeriod);
    onClick(certificateButton_, this, &ReportsTab::printCertificate);
    onClick(tapeButton_, this, &ReportsTab::printTape);
    onClick(customerButton_, this, &ReportsTab::openCustomerWindow);
    onClick(chartsButton_, this, &ReportsTab::openChartsWindow);
    onClick(currentDayButton_, this, &ReportsTab::mailCurrentDayReport);
    onClick(previousDayButton_, this, &ReportsTab::mailPreviousDayReport);
    onClick(periodReportButton_, this, &ReportsTab::mailPeriodReport);
    connect(syncClockButton_, &QPushButton::clicked, this, [this]() {
        runGuarded(dialogs(), [this]() {
            if (syncClock)
                syncClock();
        });
    });
}

ReportsTab::~ReportsTab() = default;

Dialogs& ReportsTab::dialogs() const {
    return context_.dialogs();
}

void ReportsTab::setPeriod(const QDate& first, const QDate& last) {
    firstDay_->setDate(first);
    lastDay_->setDate(last);
}

MailAccount ReportsTab::mailAccount() const {
    return {mailbox_->text(), login_->text(), password_->text(), recipients_->text()};
}

void ReportsTab::loadMailAccount() {
    const SettingsFile& s = context_.settings;
    mailbox_->setText(trimBlanks(s.read_setting(QStringLiteral("mail"), QStringLiteral("mail"))));
    login_->setText(trimBlanks(s.read_setting(QStringLiteral("mail"), QStringLiteral("login"))));
    password_->setText(trimBlanks(s.read_setting(QStringLiteral("mail"), QStringLiteral("password"))));
    recipients_->setText(s.read_setting(QStringLiteral("mail"), QStringLiteral("res")));
}

void ReportsTab::clickPrintCertificate() {
    certificateButton_->click();
}

void ReportsTab::clickPreviousDayReport() {
    previousDayButton_->click();
}

// --- the period view and its printed summaries ---

void ReportsTab::selectPeriod() {
    // The rows are read whole and compactly; the old grid stays until they are in.
    VisitRows rows = context_.store.visitRowsLeftBetween(firstDay_->date(), lastDay_->date(), std::nullopt);
    // The total counts every minute at the price shown in the row.
    Takings takings(PricePolicy::periodView());
    takings.addAll(rows);
    const PostCounts posts = countPosts(rows);
    periodRows_ = std::make_shared<const VisitRows>(std::move(rows));
    periodFirst_ = firstDay_->date();
    periodLast_ = lastDay_->date();
    period_->cells()->showSource(std::make_shared<VisitCells>(periodRows_, VisitCells::served()));
    periodPosts_ = posts;
    // A price that is not a number ends the selection here: the rows stay, the total does not change.
    periodTotal_->setText(takings.total().toText());
    periodTotal_->adjustSize();
    periodPaid_ = context_.store.paidLeftBetween(firstDay_->date(), lastDay_->date());
    periodPaidLabel_->setText(periodPaid_.line());
    if (chartsWindow_->isVisible())
        showPeriodCharts();
}

void ReportsTab::openChartsWindow() {
    if (!periodRows_)
        selectPeriod();
    showPeriodCharts();
    chartsWindow_->show();
    chartsWindow_->raise();
    chartsWindow_->activateWindow();
}

void ReportsTab::showPeriodCharts() {
    const PeriodCharts charts = periodCharts(*periodRows_, periodFirst_, periodLast_);
    QString caption = QStringLiteral("С %1 по %2: машин %3")
                          .arg(printedDate(periodFirst_), printedDate(periodLast_))
                          .arg(charts.cars);
    caption += charts.badPrice ? QStringLiteral(", выручка не считается: цена не число")
                               : QStringLiteral(", выручка ") + charts.total.toText();
    chartsWindow_->showCharts(charts, caption);
}

void ReportsTab::openCustomerWindow() {
    customerWindow_->show();
    customerWindow_->raise();
    customerWindow_->activateWindow();
}

void ReportsTab::fillSummaryHeader(PrintedForm& form) {
    const QString logo = logo_();
    if (!logo.isEmpty())
        form.setCaption(QStringLiteral("qrlbl_logo"), logo);
    form.setCaption(QStringLiteral("qrlbl1"), QStringLiteral("Обслужено за период"));
    form.setCaption(QStringLiteral("qrlbl2"), QStringLiteral("с ") + printedDate(firstDay_->date()) +
                                                  QStringLiteral(" по ") + printedDate(lastDay_->date()));
    const int rows = period_->rows();
    form.setCaption(QStringLiteral("qrlbl3"), QStringLiteral("Всего ") + QString::number(rows));
    // Counted while the rows were read; once staff corrected a cell by hand, counted from the grid as
    // it stands, so the correction counts.
    const PostCounts posts = period_->cells()->hasEdits()
                                 ? countPosts(rows, [this](int row) { return period_->cell(3, row); })
                                 : periodPosts_;
    form.setCaption(QStringLiteral("qrlbl4"),
                    QStringLiteral("оператором ") + QString::number(posts.operatorPost));
    form.setCaption(QStringLiteral("qrlbl5"),
                    QStringLiteral("самообслуживание ") + QString::number(posts.selfService));
    form.setCaption(QStringLiteral("qrlbl6"), QStringLiteral("На сумму"));
    form.setCaption(QStringLiteral("qrlbl7"), periodTotal_->text() + QStringLiteral(" руб."));
}

void ReportsTab::showClockState(const QString& text) {
    clockState_->setText(text);
    clockState_->setToolTip(text);
}

void ReportsTab::printCertificate() {
    fillSummaryHeader(*certificate_);
    certificate_->setPaidLine(periodPaid_.line());
    tellWhereItWent(QStringLiteral("справка"), certificate_->print());
}

void ReportsTab::tellWhereItWent(const QString& form, const PrintResult& result) {
    // Without a printer the form is only a file: staff waiting at the printer are told where it is.
    if (result.onPaper)
        return;
    Log::line(QStringLiteral("not printed, saved as a file: ") + result.file);
    dialogs().message(QStringLiteral("Принтер не найден, %1 сохранена в %2").arg(form, result.file));
}

void ReportsTab::printTape() {
    if (periodTotal_->text() == QLatin1String("0"))
        return;
    // The blocks come from the pickers' dates as they are now; the header from the last selection.
    const TimeTexts timeText;
    QVector<QHash<QString, QString>> rows;
    context_.store.forEachVisitLeftBetween(
        firstDay_->date(), lastDay_->date(), std::nullopt, [&](const Visit& v) {
            rows.append({{QStringLiteral("fdate_out"), shortDateText(v.dateOut)},
                         {QStringLiteral("ftime_in"), timeText(v.timeIn)},
                         {QStringLiteral("ftime_out"), timeText(v.timeOut)},
                         {QStringLiteral("fposttype"), QString::number(v.postType)},
                         {QStringLiteral("ftarif"), QString::number(v.tariffId)},
                         {QStringLiteral("fcena"), v.price.value_or(QString())},
                         {QStringLiteral("fphonenumber"), v.phone}});
        });
    fillSummaryHeader(*tape_);
    tape_->setPaidLine(periodPaid_.line());
    tape_->layout().rows = std::move(rows);
    const PrintResult result = tape_->print();
    tape_->layout().rows.clear();
    tellWhereItWent(QStringLiteral("лента"), result);
}

// --- the CSV reports and their mail ---

bool ReportsTab::writeAndMail(const QString& fileName, const QDate& first, const QDate& last) {
    // In the current directory. The new report replaces an older one of that name only once it is
    // whole; one that is not is never sent, and the reason stands in the status line.
    const QString path = QDir::current().absoluteFilePath(fileName);
    try {
        WholeFile file(path, WholeFile::GroupReads);  // the mode is set before the first phone number goes in
        const bool whole = writeVisitReport(file.device(), context_.store, first, last);
        file.commit();
        Log::line(
            (whole ? QStringLiteral("report written: ") : QStringLiteral("report written with errors: ")) +
            path);
    } catch (const std::exception& e) {
        QString why = QString::fromUtf8(e.what());
        if (dynamic_cast<const ReportNotWritten*>(&e) && QFileInfo::exists(path))
            why += QStringLiteral("; прежний файл сохранён");
        Log::line(QStringLiteral("report not written, not sent: ") + path + QStringLiteral(": ") + why);
        showMailStatus(QStringLiteral("Не отправлено: отчёт не записан"), why);
        return false;
    }
    QCoreApplication::processEvents();
    reportFiles_->clear();
    reportFiles_->addItem(fileName);
    mailDate_ = last;
    sendListed();
    return true;
}

void ReportsTab::mailCurrentDayReport() {
    const QDate today = context_.clock().today();
    writeAndMail(currentDayReportName(today), today, today);
}

void ReportsTab::mailPreviousDayReport() {
    const QDate yesterday = context_.clock().now().addDays(-1).date();
    previousDayWritten_ = writeAndMail(previousDayReportName(yesterday), yesterday, yesterday);
}

void ReportsTab::mailPeriodReport() {
    const QDate first = firstDay_->date();
    const QDate last = lastDay_->date();
    writeAndMail(periodReportName(first, last), first, last);
}

void ReportsTab::startMailing(bool exitGate) {
    startDay_ = context_.clock().today();
    // The exit gate is the one with the daily report.
    if (exitGate)
        dailyTimer_->start();
    outboxTimer_->start();
    retryOutbox();
}

bool ReportsTab::mailing() const {
    return !mailer_->idle();
}

void ReportsTab::showMailStatus(const QString& text, const QString& detail) {
    mailStatus_->setToolTip(detail.isEmpty() ? text : text + QStringLiteral("\n") + detail);
    // Two lines of the label at most.
    const QFontMetrics fm = mailStatus_->fontMetrics();
    mailStatus_->setText(
        fm.elidedText(text, Qt::ElideRight, 2 * mailStatus_->width() - fm.averageCharWidth() * 6));
}

Mail ReportsTab::composeMail(const QString& file, const QString& subject) const {
    const SettingsFile& settings = context_.settings;
    Mail mail;
    parseServer(settings.read_setting(QStringLiteral("mail"), QStringLiteral("server")),
                QString::fromLatin1(kDefaultMailServer), 465, &mail.host, &mail.port);
    mail.caFile = settings.read_setting(QStringLiteral("mail"), QStringLiteral("cafile"));
    mail.user = mailbox_->text();
    mail.password = password_->text();
    mail.recipients = parseRecipients(recipients_->text());
    mail.subject = subject;
    mail.date = context_.clock().now();
    if (isAlertFile(file)) {
        QFile text(file);
        if (text.open(QIODevice::ReadOnly))
            mail.body = QString::fromUtf8(text.readAll());
    } else {
        mail.attachments << file;
    }
    return mail;
}

void ReportsTab::sendAlert(const AlertMail& alert) {
    Log::line(QStringLiteral("alert: \"%1\"").arg(alert.subject));
    const QString onoff =
        context_.settings.read_setting(QStringLiteral("alerts"), QStringLiteral("onoff")).trimmed();
    if (onoff == QLatin1String("0")) {
        Log::line(QStringLiteral("alert not mailed: alerts are off"));
        return;
    }
    if (mailbox_->text().trimmed().isEmpty() || parseRecipients(recipients_->text()).isEmpty()) {
        Log::line(QStringLiteral("alert not mailed: no mail account or recipient set"));
        return;
    }
    const QDateTime now = context_.clock().now();
    const QString file = QDir::current().absoluteFilePath(
        QStringLiteral("alert-%1-%2.txt")
            .arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")), alertKindName(alert.kind)));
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
        mailSubjects_.insert(file, alert.subject);
        mailer_->send(mail, file);
        return;
    }
    mailSubjects_.insert(file, alert.subject);
    mailer_->send(composeMail(file, alert.subject), file);
}

void ReportsTab::sendListed() {
    // The report's own date: its day, or the end of its period.
    const QString subject =
        QStringLiteral("Otchet ") + printedDate(mailDate_.isValid() ? mailDate_ : lastDay_->date());
    for (int i = 0; i < reportFiles_->count(); ++i) {
        const QString file = QDir::current().absoluteFilePath(reportFiles_->item(i)->text());
        mailSubjects_.insert(file, subject);
        mailer_->send(composeMail(file, subject), file);
    }
    showMailStatus(QStringLiteral("Отправка…"));
}

void ReportsTab::mailFinished(const QString& file, const MailResult& result) {
    const QString subject = mailSubjects_.take(file);
    Outbox outbox = outboxIn(QFileInfo(file).absolutePath());
    const QDateTime now = context_.clock().now();
    // "Sent" only once the server took the message; a failure says why, without a box that would
    // block the terminal, and the report waits in the outbox.
    // Who and what, never the password.
    Log::line(result.sent
                  ? QStringLiteral("mail sent: \"%1\", %2").arg(subject, file)
                  : QStringLiteral("mail not sent: \"%1\": %2 (%3)").arg(subject, result.error, file));
    // An alert says nothing in the report's status line: staff read there what became of theirs.
    const bool report = !isAlertFile(file);
    if (result.sent) {
        outbox.markSent(file, now);
        if (report)
            showMailStatus(QStringLiteral("Отправлено!"));
    } else {
        const QString reason = result.reason.isEmpty() ? mailFailureReason(result.error) : result.reason;
        if (QFileInfo::exists(file))
            outbox.put({file, subject, now, now, reason});
        if (report)
            showMailStatus(QStringLiteral("Не отправлено: ") + reason, result.error);
    }
    showOutbox();
}

void ReportsTab::retryOutbox() {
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
            outboxIn(folder).markSent(e.file, context_.clock().now());
            continue;
        }
        mailSubjects_.insert(e.file, e.subject);
        mailer_->send(composeMail(e.file, e.subject), e.file);
    }
    showOutbox();
}

void ReportsTab::checkDailyReport() {
    const QDateTime now = context_.clock().now();
    // The day of start-up has its own check, 30 minutes after the start.
    if (now.date() <= startDay_ || now.time() < kDailyReportTime || dailyDone_ == now.date())
        return;
    if (dailyRetryAt_.isValid() && now < dailyRetryAt_)
        return;
    dailyDone_ = now.date();
    const QString file = QDir::current().absoluteFilePath(previousDayReportName(now.date().addDays(-1)));
    const Outbox outbox = outboxIn(QDir::currentPath());
    if (outbox.wasSent(file) || outbox.isWaiting(file) || mailer_->busyWith(file))
        return;
    previousDayWritten_ = true;
    previousDayButton_->click();
    // A report that could not be written (a full disk, the database away) stays due: tried again
    // with the outbox's patience.
    if (!previousDayWritten_) {
        dailyDone_ = QDate();
        dailyRetryAt_ = now.addSecs(kOutboxMinutes * 60);
    } else {
        dailyRetryAt_ = QDateTime();
    }
}

void ReportsTab::showOutbox() {
    outbox_->clear();
    for (const OutboxEntry& e : outboxIn(QDir::currentPath()).waiting()) {
        auto* item =
            new QListWidgetItem(QFileInfo(e.file).fileName() + QStringLiteral("\n") + e.reason, outbox_);
        item->setToolTip(QFileInfo(e.file).fileName() + QStringLiteral(": ") + e.reason +
                         QStringLiteral(" (попытка ") + e.tried.toString(QStringLiteral("dd.MM.yyyy HH:mm")) +
                         QStringLiteral(")"));
    }
}

}  // namespace lavena
