// The reports tab: the period view with its total, the printed summaries and the CSV reports.

#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include "domain/clock.h"
#include "domain/takings.h"
#include "domain/texts.h"
#include "gui/console/console.h"
#include "gui/widgets/textgrid.h"
#include "io/csvreport.h"
#include "io/mailer.h"
#include "print/summaries.h"

namespace lavena {

namespace {

// Texts of the period grid's cells. A year holds a million visits, so equal texts (times of day,
// post types, tariff ids, prices) are made once and shared by every cell that shows them.
class CellTexts {
public:
    const QString& time(const QTime& t) { return timeText_(t); }
    const QString& number(qint64 n) {
        auto it = numbers_.find(n);
        if (it == numbers_.end())
            it = numbers_.insert(n, QString::number(n));
        return *it;
    }
    // A price text, shared by every cell that shows it.
    const QString& price(const QString& text) {
        auto it = prices_.find(text);
        if (it == prices_.end())
            it = prices_.insert(text, text);
        return *it;
    }

private:
    TimeTexts timeText_;
    QHash<qint64, QString> numbers_;
    QHash<QString, QString> prices_;
};

}  // namespace

void TaForm1::SCButton11Click() {
    const QDate first = dtp1->date();
    const QDate last = dtp2->date();
    CellTexts texts;
    QVector<QString> cells;
    Takings takings(PricePolicy::ListFirst);
    store_.forEachVisitLeftBetween(first, last, std::nullopt, [&](const Visit& v) {
        const QString& price = texts.price(v.price.value_or(QString()));
        cells << texts.time(v.timeIn) << v.phone << texts.time(v.timeOut) << texts.number(v.postType)
              << texts.number(v.tariffId) << price;
        // The total counts every minute at the price shown in the row.
        takings.add(price, minutesBetween(v.timeIn, v.timeOut));
    });
    ncgrd1->cells()->replaceAll(std::move(cells));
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
    // Counted from the grid as it stands, so a cell staff corrected by hand counts as corrected.
    const PostCounts posts = countPosts(rows, [this](int row) { return ncgrd1->cell(3, row); });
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
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            writeVisitReport(file, store_, first, last);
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
