/*
 * Holds each printed form as one Layout that is changed in place and kept for the whole run.
 * PrintedForm also keeps the design's title height and page length, so setExtraLine can return to
 * them before it adds its own line. The entry and exit ticket designs are built statically.
 * fillEntryTicket and fillExitTicket write captions by label name through setCaption, which throws
 * std::logic_error for a label the layout lacks, then set the holder and the bonus line. print
 * hands the layout, as it stands at that moment, to PrintOutput.
 */
#include "print/tickets.h"

#include <stdexcept>

#include "domain/texts.h"

#include "print/printer.h"

namespace lavena {

namespace {

const QString kTahoma = QStringLiteral("Tahoma");
const QString kBonusLabel = QStringLiteral("qrlbl_bonus");

}  // namespace

// The design fields are initialized from layout_, not from layout. This works because layout_ is
// declared before them in the class, so it already holds the moved-in value, while the parameter
// is moved-from by then.
PrintedForm::PrintedForm(PrintOutput& output, Layout layout, QObject* parent)
    : QObject(parent),
      output_(output),
      layout_(std::move(layout)),
      designTitleHeight_(layout_.title.height),
      designPageLength_(layout_.pageLength) {}

void PrintedForm::setExtraLine(const QString& label, double top, double room, const QString& text) {
    // Any earlier line of this name is removed first and the sizes are reset, so repeated calls
    // never stack. Entry ticket example: the first bonus takes the band from 67.20 to 77.20 mm; a
    // second call resets and again gives 77.20; empty text leaves 67.20 and a page of 76.46.
    layout_.title.labels.removeIf([&label](const LayoutLabel& l) { return l.name == label; });
    layout_.title.height = designTitleHeight_;
    layout_.pageLength = designPageLength_;
    if (text.isEmpty())
        return;
    // Callers choose only the top and the room. The line always starts 2.12 mm from the left in
    // 10-point Arial, not bold.
    layout_.title.labels.append(LayoutLabel{label, 2.12, top, QStringLiteral("Arial"), 10, false, text});
    layout_.title.height += room;
    layout_.pageLength += room;
}

void PrintedForm::setCaption(const QString& label, const QString& text) {
    LayoutLabel* l = layout_.label(label);
    if (!l)
        throw std::logic_error(QStringLiteral("No label %1 on %2").arg(label, layout_.name).toStdString());
    l->text = text;
}

QString PrintedForm::caption(const QString& label) const {
    const LayoutLabel* l = layout_.label(label);
    // This returns an empty string both for a missing label and for an empty caption, so a caller
    // cannot tell the two apart. setCaption, by contrast, throws for a missing label.
    return l ? l->text : QString();
}

PrintResult PrintedForm::print() {
    // Whatever earlier fills left in the layout prints as well, including captions and an extra
    // line, unless they have been overwritten or cleared.
    return output_.print(layout_);
}

void fillEntryTicket(PrintedForm& ticket, const EntryTicketFacts& f) {
    // Because the form lives for the whole run, an empty logo leaves the last logo set by any
    // earlier fill, not necessarily the design's.
    if (!f.logo.isEmpty())
        ticket.setCaption(QStringLiteral("qrlbl_logo"), f.logo);
    ticket.setCaption(QStringLiteral("qrlbl1"),
                      QStringLiteral("Въезд ") + f.entry.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    ticket.setCaption(QStringLiteral("qrlbl3"), f.phone);
    ticket.layout().holder = f.phone;
    // Only the number goes into qrlbl4. The words after it stay in qrlbl9 as the design wrote
    // them.
    ticket.setCaption(QStringLiteral("qrlbl4"), f.freeMinutes);
    ticket.setCaption(QStringLiteral("qrlbl5"),
                      QStringLiteral("Тариф  ") + f.price + QStringLiteral(" руб/мин."));
    ticket.setCaption(QStringLiteral("qrlbl6"), QStringLiteral("Нажмите на кнопку вызова"));
    ticket.setCaption(QStringLiteral("qrlbl7"), QStringLiteral(" администратора."));
    ticket.setCaption(QStringLiteral("qrlbl8"), QStringLiteral("Ожидайте открытия ворот."));
    // Room for two lines of 10-point Arial.
    ticket.setExtraLine(kBonusLabel, 63.50, 10.0, f.bonusLine);
}

void fillExitTicket(PrintedForm& ticket, const ExitTicketFacts& f) {
    if (!f.logo.isEmpty())
        ticket.setCaption(QStringLiteral("qrlbl_logo"), f.logo);
    // The exit date goes through printedDate, while the entry ticket formats its date and time
    // inline.
    ticket.setCaption(QStringLiteral("qrlbl1"), QStringLiteral("Выезд ") + printedDate(f.exitDate));
    ticket.setCaption(QStringLiteral("qrlbl3"), f.phone);
    ticket.layout().holder = f.phone;
    ticket.setCaption(QStringLiteral("qrlbl4"), QStringLiteral("c ") + f.entryTime);
    ticket.setCaption(QStringLiteral("qrlbl5"), QStringLiteral(" по ") + f.exitTime);
    // This overwrites the design's placeholder in qrlbl9 with the stay and the free minutes.
    ticket.setCaption(QStringLiteral("qrlbl9"), f.minutes + QStringLiteral(" мин. ,бесплатно ") +
                                                    f.freeMinutes + QStringLiteral("мин."));
    ticket.setCaption(QStringLiteral("qrlbl6"),
                      QStringLiteral("Цена за 1 минуту ") + f.price + QStringLiteral(" руб."));
    ticket.setCaption(QStringLiteral("qrlbl7"), QStringLiteral("Итого: ") + f.amount);
    // The bonus line sits below qrlbl10 at 61.38 mm. It takes the band from 71.44 to 81.44 mm and
    // the page from 82.81 to 92.81 mm.
    ticket.setExtraLine(kBonusLabel, 67.00, 10.0, f.bonusLine);
}

// markCopy works on a bare Layout and only appends. It does not grow the band, and each call on
// the same layout adds one more label, so it suits a fresh copy of a ticket's layout.
void markCopy(Layout& layout) {
    // Above the first line, right of the logo: clear of every caption of both tickets.
    layout.title.labels.append(
        layoutLabel("qrlbl_copy", 52.0, 0.53, kNarrow, 12, true, QStringLiteral("Копия")));
}

Layout EntryTicket::design() {
    Layout l;
    l.name = QStringLiteral("entry-ticket");
    l.pageWidth = 80.00;
    l.pageLength = 76.46;
    l.margin = 5.00;
    // Aggregate order: width, height, the frame flag, a second flag, then the labels.
    l.title = {
        69.85,
        67.20,
        true,
        false,
        {
            layoutLabel("qrlbl1", 2.38, 5.03, kNarrow, 14, true, QStringLiteral("Въезд")),
            layoutLabel("qrlbl2", 8.47, 12.70, kArial, 14, false, QStringLiteral("Ваш номер")),
            layoutLabel("qrlbl3", 8.47, 19.05, kNarrow, 14, true, QStringLiteral("89000000000")),
            layoutLabel("qrlbl5", 8.47, 33.87, kNarrow, 14, true, QStringLiteral("Тариф")),
            layoutLabel("qrlbl4", 3.17, 26.99, kNarrow, 14, false, QStringLiteral("5")),
            layoutLabel("qrlbl6", 2.12, 44.45, kNarrow, 14, true, QStringLiteral("Нажмите на кнопку вызова")),
            layoutLabel("qrlbl7", 10.58, 50.80, kNarrow, 14, true, QStringLiteral(" администратора.")),
            layoutLabel("qrlbl_logo", 19.05, 0.53, kTahoma, 10, false, QStringLiteral("Автомойка")),
            layoutLabel("qrlbl8", 2.12, 57.15, kNarrow, 14, true, QStringLiteral("Ожидайте открытия ворот.")),
            layoutLabel("qrlbl9", 6.35, 27.52, kNarrow, 11, false,
                        QStringLiteral(" бесплатных минут на въезд")),
        }};
    return l;
}

EntryTicket::EntryTicket(PrintOutput& output, QObject* parent) : PrintedForm(output, design(), parent) {
    // Form3, together with Form6 for the exit ticket, names the object for code that looks it up
    // by name.
    setObjectName(QStringLiteral("Form3"));
}

Layout ExitTicket::design() {
    Layout l;
    l.name = QStringLiteral("exit-ticket");
    l.pageWidth = 80.00;
    l.pageLength = 82.81;
    l.margin = 5.00;
    l.title = {
        69.85,
        71.44,
        true,
        false,
        {
            layoutLabel("qrlbl1", 4.50, 5.82, kNarrow, 16, true, QStringLiteral("Выезд")),
            layoutLabel("qrlbl2", 6.35, 12.70, kArial, 14, false, QStringLiteral("Ваш номер")),
            layoutLabel("qrlbl3", 6.35, 19.05, kNarrow, 16, true, QStringLiteral("89000000000")),
            layoutLabel("qrlbl5", 29.63, 33.87, kNarrow, 12, true, QStringLiteral(" по ")),
            layoutLabel("qrlbl4", 6.35, 33.87, kNarrow, 12, true, QStringLiteral("c ")),
            layoutLabel("qrlbl6", 2.12, 46.57, kArial, 12, false, QStringLiteral("Цена за 1 минуту")),
            layoutLabel("qrlbl7", 10.58, 52.92, kNarrow, 16, true, QStringLiteral("Итого: ")),
            layoutLabel("qrlbl_logo", 8.47, 1.06, kArial, 10, false, QStringLiteral("************")),
            layoutLabel("qrlbl8", 2.12, 27.52, kArial, 12, false, QStringLiteral("общее время пребывания:")),
            layoutLabel("qrlbl9", 2.12, 40.22, kArial, 14, false, QStringLiteral("0 мин.")),
            layoutLabel("qrlbl10", 4.23, 61.38, kNarrow, 12, true,
                        QStringLiteral("«оплатите у администратора»")),
        }};
    return l;
}

ExitTicket::ExitTicket(PrintOutput& output, QObject* parent) : PrintedForm(output, design(), parent) {
    setObjectName(QStringLiteral("Form6"));
}

}  // namespace lavena
