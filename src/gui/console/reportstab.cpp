// The reports tab: the period view with its total, the printed summaries and the CSV reports.

#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include "domain/clock.h"
#include "domain/takings.h"
#include "domain/texts.h"
#include "gui/console/console.h"
#include "gui/console/visitcells.h"
#include "gui/widgets/textgrid.h"
#include "io/csvreport.h"
#include "io/filemodes.h"
#include "io/log.h"
#include "io/mailer.h"
#include "print/summaries.h"

namespace lavena {

void TaForm1::SCButton11Click() {
    // The rows are read whole and compactly; the old grid stays until they are in.
    VisitRows rows = store_.visitRowsLeftBetween(dtp1->date(), dtp2->date(), std::nullopt);
    // The total counts every minute at the price shown in the row.
    Takings takings(PricePolicy::periodView());
    takings.addAll(rows);
    const PostCounts posts = countPosts(rows);
    ncgrd1->cells()->showSource(std::make_shared<VisitCells>(
        std::make_shared<const VisitRows>(std::move(rows)), VisitCells::served()));
    periodPosts_ = posts;
    // A price that is not a number ends the selection here: the rows stay, the total does not change.
    L_itogo2->setText(takings.total().toText());
    L_itogo2->adjustSize();
}

void TaForm1::fillSummaryHeader(PrintedForm& form) {
    if (!e_logo->text().isEmpty())
        form.setCaption(QStringLiteral("qrlbl_logo"), e_logo->text());
    form.setCaption(QStringLiteral("qrlbl1"), QStringLiteral("Обслужено за период"));
    form.setCaption(QStringLiteral("qrlbl2"), QStringLiteral("с ") + printedDate(dtp1->date()) +
                                                  QStringLiteral(" по ") + printedDate(dtp2->date()));
    const int rows = ncgrd1->rows();
    form.setCaption(QStringLiteral("qrlbl3"), QStringLiteral("Всего ") + QString::number(rows));
    // Counted while the rows were read; once staff corrected a cell by hand, counted from the grid as
    // it stands, so the correction counts.
    const PostCounts posts = ncgrd1->cells()->hasEdits()
                                 ? countPosts(rows, [this](int row) { return ncgrd1->cell(3, row); })
                                 : periodPosts_;
    form.setCaption(QStringLiteral("qrlbl4"),
                    QStringLiteral("оператором ") + QString::number(posts.operatorPost));
    form.setCaption(QStringLiteral("qrlbl5"),
                    QStringLiteral("самообслуживание ") + QString::number(posts.selfService));
    form.setCaption(QStringLiteral("qrlbl6"), QStringLiteral("На сумму"));
    form.setCaption(QStringLiteral("qrlbl7"), L_itogo2->text() + QStringLiteral(" руб."));
}

void TaForm1::btn_spravkaClick() {
    fillSummaryHeader(*certificate_);
    certificate_->print();
}

void TaForm1::SCButton13Click() {
    if (L_itogo2->text() == QLatin1String("0"))
        return;
    // The blocks come from the pickers' dates as they are now; the header from the last selection.
    const TimeTexts timeText;
    QVector<QHash<QString, QString>> rows;
    store_.forEachVisitLeftBetween(dtp1->date(), dtp2->date(), std::nullopt, [&](const Visit& v) {
        rows.append({{QStringLiteral("fdate_out"), shortDateText(v.dateOut)},
                     {QStringLiteral("ftime_in"), timeText(v.timeIn)},
                     {QStringLiteral("ftime_out"), timeText(v.timeOut)},
                     {QStringLiteral("fposttype"), QString::number(v.postType)},
                     {QStringLiteral("ftarif"), QString::number(v.tariffId)},
                     {QStringLiteral("fcena"), v.price.value_or(QString())},
                     {QStringLiteral("fphonenumber"), v.phone}});
    });
    fillSummaryHeader(*tape_);
    tape_->layout().rows = std::move(rows);
    tape_->print();
    tape_->layout().rows.clear();
}

void TaForm1::writeAndMail(const QString& fileName, const QDate& first, const QDate& last) {
    {
        QFile file(fileName);  // in the current directory; an older report of that name is replaced
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            restrictToGroup(fileName);  // before the first phone number goes in
            const bool whole = writeVisitReport(file, store_, first, last);
            Log::line((whole ? QStringLiteral("report written: ")
                             : QStringLiteral("report written with errors: ")) +
                      QDir::current().absoluteFilePath(fileName));
        } else {
            Log::line(QStringLiteral("report not written: ") + QDir::current().absoluteFilePath(fileName) +
                      QStringLiteral(": ") + file.errorString());
        }
    }  // closed before it is mailed
    QCoreApplication::processEvents();
    ListBox1->clear();
    ListBox1->addItem(fileName);
    mailDate_ = last;
    send();
}

void TaForm1::SCButton10Click() {
    const QDate today = clock().today();
    writeAndMail(currentDayReportName(today), today, today);
}

void TaForm1::btn_otchet1Click() {
    const QDate yesterday = clock().now().addDays(-1).date();
    writeAndMail(previousDayReportName(yesterday), yesterday, yesterday);
}

void TaForm1::btn_otchet_pClick() {
    const QDate first = dtp1->date();
    const QDate last = dtp2->date();
    writeAndMail(periodReportName(first, last), first, last);
}

void TaForm1::Timer_otchetTimer() {
    Timer_otchet->stop();
    const QDateTime now = clock().now();
    if (now < QDateTime(now.date(), QTime(9, 0)))
        btn_otchet1Click();
}

}  // namespace lavena
