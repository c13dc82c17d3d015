/*
 * Builds the layouts of the two period printouts on the 80 mm roll: a certificate that has only a
 * framed title band, and a tape that adds a detail band repeated once per visit. Each form's
 * constructor passes its static design() to PrintedForm, which keeps that layout along with the
 * design's title height and page length. setPaidLine goes through PrintedForm::setExtraLine, which
 * adds or removes one line under the total and grows or restores the band and the page. Both
 * designs put the same logo label in their title band.
 */
#include "print/summaries.h"

#include "print/printer.h"

namespace lavena {

namespace {

// Only the left offset varies. The logo always sits 1.06 mm from the band's top in 10-point Arial,
// and both forms pass 10.58.
LayoutLabel logo(double left) {
    return layoutLabel("qrlbl_logo", left, 1.06, kArial, 10, false, QStringLiteral("************"));
}

}  // namespace

Layout PeriodCertificate::design() {
    Layout l;
    l.name = QStringLiteral("period-certificate");
    l.pageWidth = 80.00;
    l.pageLength = 68.46;
    l.margin = 5.00;
    l.title.width = 69.85;
    l.title.height = 60.85;
    l.title.frame = true;
    // List order is not print order. qrlbl5 is listed before qrlbl4 but prints below it, because
    // each label's top (33.87 against 27.52) places it.
    l.title.labels = {
        layoutLabel("qrlbl1", 4.50, 5.03, kNarrow, 14, true, QStringLiteral("Обслужено за период")),
        layoutLabel("qrlbl2", 6.35, 12.70, kNarrow, 12, true, QStringLiteral("с")),
        layoutLabel("qrlbl3", 10.58, 19.05, kNarrow, 14, true, QStringLiteral("Всего")),
        layoutLabel("qrlbl5", 2.12, 33.87, kArial, 14, false, QStringLiteral("самообслуживание")),
        layoutLabel("qrlbl4", 2.12, 27.52, kArial, 14, false, QStringLiteral("оператором")),
        layoutLabel("qrlbl6", 10.58, 42.33, kNarrow, 12, true, QStringLiteral("На сумму")),
        layoutLabel("qrlbl7", 6.35, 48.68, kNarrow, 20, true, QStringLiteral("0 руб.")),
        logo(10.58),
    };
    return l;
}

PeriodCertificate::PeriodCertificate(PrintOutput& output, QObject* parent)
    : PrintedForm(output, design(), parent) {
    // TForm4 in reports/layouts.cpp sets this same object name.
    setObjectName(QStringLiteral("Form4"));
}

Layout PeriodTape::design() {
    Layout l;
    l.name = QStringLiteral("period-tape");
    l.pageWidth = 80.00;
    l.pageLength = 270.90;
    l.margin = 5.00;
    l.title.width = 69.85;
    l.title.height = 62.97;
    l.title.frame = true;
    l.title.labels = {
        logo(10.58),
        layoutLabel("qrlbl1", 4.50, 5.03, kNarrow, 14, true, QStringLiteral("Обслужено за период")),
        layoutLabel("qrlbl2", 6.35, 12.70, kNarrow, 12, true, QStringLiteral("с")),
        layoutLabel("qrlbl3", 10.58, 19.05, kNarrow, 14, true, QStringLiteral("Всего")),
        layoutLabel("qrlbl4", 4.23, 27.52, kArial, 14, false, QStringLiteral("оператором")),
        layoutLabel("qrlbl5", 4.23, 33.87, kArial, 14, false, QStringLiteral("самообслуживание")),
        layoutLabel("qrlbl6", 10.58, 42.33, kNarrow, 12, true, QStringLiteral("На сумму")),
        layoutLabel("qrlbl7", 10.58, 48.68, kNarrow, 14, true, QStringLiteral("0 руб.")),
    };
    // One block per visit; the data items are named after the visit's fields.
    l.detail.width = 69.85;
    // The last label's top is 14.82 mm, so a 21.17 mm block leaves about 6 mm for the phone line
    // and the band's bottom line.
    l.detail.height = 21.17;
    l.detail.bottomLine = true;
    l.detail.labels = {
        layoutLabel("label_date", 4.23, 0.00, kArial, 10, false, QStringLiteral("Дата")),
        layoutLabel("fdate_out", 12.70, 0.00, kArial, 10, false, QString()),
        layoutLabel("label_time", 4.23, 4.23, kArial, 10, false, QStringLiteral("Время")),
        layoutLabel("ftime_in", 19.05, 4.23, kArial, 10, false, QString()),
        layoutLabel("label_dash", 33.87, 4.23, kArial, 10, false, QStringLiteral("-")),
        layoutLabel("ftime_out", 40.22, 4.23, kArial, 10, false, QString()),
        layoutLabel("label_post", 4.23, 8.47, kArial, 10, false, QStringLiteral("пост")),
        layoutLabel("fposttype", 12.70, 8.47, kArial, 10, false, QString()),
        layoutLabel("label_tariff", 27.52, 8.47, kArial, 10, false, QStringLiteral("тариф")),
        layoutLabel("ftarif", 38.10, 8.47, kArial, 10, false, QString()),
        layoutLabel("label_price", 44.45, 8.47, kArial, 10, false, QStringLiteral("цена")),
        layoutLabel("fcena", 52.92, 8.47, kArial, 10, false, QString()),
        layoutLabel("label_phone", 2.12, 14.82, kArial, 10, false, QStringLiteral("номер ")),
        layoutLabel("fphonenumber", 14.82, 14.82, kArial, 10, false, QString()),
    };
    return l;
}

PeriodTape::PeriodTape(PrintOutput& output, QObject* parent) : PrintedForm(output, design(), parent) {
    setObjectName(QStringLiteral("Form5"));
}

void PeriodCertificate::setPaidLine(const QString& text) {
    // Under the total's 20-point line; room for two lines.
    setExtraLine(QStringLiteral("qrlbl_paid"), 57.50, 10.0, text);
}

void PeriodTape::setPaidLine(const QString& text) {
    // The line sits at 55.50 mm, below the 14-point total at 48.68. With text, the band goes from
    // 62.97 to 71.97 mm and the page from 270.90 to 279.90 mm.
    setExtraLine(QStringLiteral("qrlbl_paid"), 55.50, 9.0, text);
}

}  // namespace lavena
