// The reports tab: the period view with its total, the printed summaries, the CSV reports and their
// mail in the background, with the outbox of reports that wait for the mail server.

#include "gui/console/reportstab.h"

#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>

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
#include "io/background.h"
#include "io/log.h"
#include "io/outbox.h"
#include "print/summaries.h"
#include "site/clocksync.h"
#include "site/dbserver.h"
#include "site/pagefigures.h"
#include "site/period.h"
#include "site/reportmailing.h"
#include "site/sitesettings.h"
#include "store/store.h"
#include "ui_reportstab.h"

namespace lavena {

ReportsTab::ReportsTab(ConsoleContext& context, PeriodCertificate& certificate, PeriodTape& tape,
                       QWidget* parent)
    : QWidget(parent), context_(context), certificate_(certificate), tape_(tape) {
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

    ReportMailing& mailing = context_.site.mailing();
    connect(&mailing, &ReportMailing::statusChanged, this, &ReportsTab::showMailStatus);
    connect(&mailing, &ReportMailing::reportListed, this, [this](const QString& file) {
        reportFiles_->clear();
        reportFiles_->addItem(file);
    });
    connect(&mailing, &ReportMailing::outboxChanged, this, &ReportsTab::showOutbox);
    // The mail account is edited here and in force at once, like every other setting.
    for (QLineEdit* field : {mailbox_, login_, password_, recipients_}) {
        connect(field, &QLineEdit::textChanged, this, [this]() {
            if (!showing_)
                context_.settings().setMailAccount(
                    {mailbox_->text(), login_->text(), password_->text(), recipients_->text()});
        });
    }
    connect(&context_.settings(), &SiteSettings::changed, this, &ReportsTab::showMailAccount);

    onClick(selectButton_, this, &ReportsTab::selectPeriod);
    onClick(certificateButton_, this, &ReportsTab::printCertificate);
    onClick(tapeButton_, this, &ReportsTab::printTape);
    onClick(customerButton_, this, &ReportsTab::openCustomerWindow);
    onClick(chartsButton_, this, &ReportsTab::openChartsWindow);
    onClick(currentDayButton_, this, &ReportsTab::mailCurrentDayReport);
    onClick(previousDayButton_, this, &ReportsTab::mailPreviousDayReport);
    onClick(periodReportButton_, this, &ReportsTab::mailPeriodReport);
    connect(syncClockButton_, &QPushButton::clicked, this,
            [this]() { runGuarded(dialogs(), [this]() { context_.site.clockSync().sync(); }); });
}

void ReportsTab::showMailAccount() {
    const MailAccount account = context_.settings().mailAccount();
    const QScopedValueRollback<bool> showing(showing_, true);
    for (const auto& [field, value] :
         {std::pair{mailbox_, account.mailbox}, std::pair{login_, account.login},
          std::pair{password_, account.password}, std::pair{recipients_, account.recipients}}) {
        if (field->text() != value)
            field->setText(value);
    }
}

ReportsTab::~ReportsTab() = default;

Dialogs& ReportsTab::dialogs() const {
    return context_.dialogs();
}

void ReportsTab::setPeriod(const QDate& first, const QDate& last) {
    firstDay_->setDate(first);
    lastDay_->setDate(last);
}

void ReportsTab::clickPrintCertificate() {
    certificateButton_->click();
}

void ReportsTab::clickPreviousDayReport() {
    previousDayButton_->click();
}

// --- the period view and its printed summaries ---

void ReportsTab::selectPeriod() {
    // Read away from the interface thread on a connection of its own: a year takes a while, and the
    // customer terminal shares this thread. The old grid stays until the rows are in, unless it is
    // long: a long list is let go first, so that a year read anew is never held twice over. Of
    // several selections under way, the last one asked is shown.
    if (periodRows_ && periodRows_->size() > kRowsKeptWhileReading) {
        periodRows_.reset();
        period_->cells()->showSource(
            std::make_shared<VisitCells>(std::make_shared<const VisitRows>(), VisitCells::served()));
    }
    const quint64 selection = ++selectionsAsked_;
    ++selecting_;
    runInBackground(
        this,
        [where = addressOf(context_.store()), first = firstDay_->date(), last = lastDay_->date()]() {
            return std::make_shared<PeriodView>(readPeriod(where, first, last));
        },
        [this, selection](const std::shared_ptr<PeriodView>& view) {
            --selecting_;
            if (selection == selectionsAsked_)
                runGuarded(dialogs(), [this, &view]() { showPeriod(*view); });
            if (!selecting_)
                emit periodShown();
        });
}

void ReportsTab::showPeriod(PeriodView& view) {
    if (!view.failure.isEmpty())
        throw DbError(view.failure.toStdString());
    periodRows_ = std::make_shared<const VisitRows>(std::move(view.rows));
    periodFirst_ = view.first;
    periodLast_ = view.last;
    periodCharts_ = std::move(view.charts);
    period_->cells()->showSource(std::make_shared<VisitCells>(periodRows_, VisitCells::served()));
    periodPosts_ = view.posts;
    if (chartsWanted_) {
        chartsWanted_ = false;
        showChartsWindow();
    }
    // A price that is not a number ends the selection here: the rows stay, the total does not change.
    periodTotal_->setText(view.takings.total().toText());
    periodTotal_->adjustSize();
    if (!view.paidFailure.isEmpty())
        throw DbError(view.paidFailure.toStdString());
    periodPaid_ = view.paid;
    periodPaidLabel_->setText(periodPaid_.line());
    if (chartsWindow_->isVisible())
        showPeriodCharts();
}

void ReportsTab::openChartsWindow() {
    // Of the period shown; when none is, of the period picked, once it is read.
    if (!periodRows_) {
        chartsWanted_ = true;
        if (!selecting_)
            selectPeriod();
        return;
    }
    showChartsWindow();
}

void ReportsTab::showChartsWindow() {
    showPeriodCharts();
    chartsWindow_->show();
    chartsWindow_->raise();
    chartsWindow_->activateWindow();
}

void ReportsTab::showPeriodCharts() {
    const PeriodCharts& charts = periodCharts_;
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
    const QString logo = context_.settings().logoText();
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
    fillSummaryHeader(certificate_);
    certificate_.setPaidLine(periodPaid_.line());
    tellWhereItWent(QStringLiteral("справка"), certificate_.print());
}

void ReportsTab::tellWhereItWent(const QString& form, const PrintResult& result) {
    // Without a printer the form is only a file: staff waiting at the printer are told where it is.
    if (result.onPaper)
        return;
    Log::line(QStringLiteral("not printed, saved as a file: ") + result.file);
    dialogs().message(QStringLiteral("Принтер не найден, %1 сохранена в %2").arg(form, result.file));
}

namespace {

// The tape's blocks, one per visit that left in the period, or why they could not be read.
struct TapeRows {
    QVector<QHash<QString, QString>> rows;
    QString failure;
};

}  // namespace

void ReportsTab::printTape() {
    if (periodTotal_->text() == QLatin1String("0"))
        return;
    // The blocks come from the pickers' dates as they are now, read on a connection of their own
    // (a long period takes a while); the header from the last selection.
    runInBackground(
        this,
        [where = addressOf(context_.store()), first = firstDay_->date(), last = lastDay_->date()]() {
            TapeRows out;
            try {
                Store store;
                openAt(store, where);
                const TimeTexts timeText;
                store.forEachVisitLeftBetween(first, last, std::nullopt, [&](const Visit& v) {
                    out.rows.append({{QStringLiteral("fdate_out"), shortDateText(v.dateOut)},
                                     {QStringLiteral("ftime_in"), timeText(v.timeIn)},
                                     {QStringLiteral("ftime_out"), timeText(v.timeOut)},
                                     {QStringLiteral("fposttype"), QString::number(v.postType)},
                                     {QStringLiteral("ftarif"), QString::number(v.tariffId)},
                                     {QStringLiteral("fcena"), v.price.value_or(QString())},
                                     {QStringLiteral("fphonenumber"), v.phone}});
                });
            } catch (const std::exception& e) {
                out.failure = QString::fromUtf8(e.what());
            }
            return out;
        },
        [this](TapeRows out) {
            runGuarded(dialogs(), [this, &out]() {
                if (!out.failure.isEmpty())
                    throw DbError(out.failure.toStdString());
                fillSummaryHeader(tape_);
                tape_.setPaidLine(periodPaid_.line());
                tape_.layout().rows = std::move(out.rows);
                const PrintResult result = tape_.print();
                tape_.layout().rows.clear();
                tellWhereItWent(QStringLiteral("лента"), result);
            });
            emit tapePrinted();
        });
}

// --- the CSV reports and their mail ---

void ReportsTab::mailCurrentDayReport() {
    context_.site.mailing().mailCurrentDayReport();
}

void ReportsTab::mailPreviousDayReport() {
    context_.site.mailing().mailPreviousDayReport();
}

void ReportsTab::mailPeriodReport() {
    context_.site.mailing().mailPeriodReport(firstDay_->date(), lastDay_->date());
}

void ReportsTab::showMailStatus(const QString& text, const QString& detail) {
    mailStatus_->setToolTip(detail.isEmpty() ? text : text + QStringLiteral("\n") + detail);
    // Two lines of the label at most.
    const QFontMetrics fm = mailStatus_->fontMetrics();
    mailStatus_->setText(
        fm.elidedText(text, Qt::ElideRight, 2 * mailStatus_->width() - fm.averageCharWidth() * 6));
}

void ReportsTab::showOutbox() {
    outbox_->clear();
    for (const OutboxEntry& e : context_.site.mailing().waiting()) {
        auto* item =
            new QListWidgetItem(QFileInfo(e.file).fileName() + QStringLiteral("\n") + e.reason, outbox_);
        item->setToolTip(outboxLine(e) + QStringLiteral(" (попытка ") +
                         e.tried.toString(QStringLiteral("dd.MM.yyyy HH:mm")) + QStringLiteral(")"));
    }
}

}  // namespace lavena
