// "Повторить талон": a ticket printed again from the stored visit, for a customer whose ticket did
// not come out or got lost.

#include <QLabel>
#include <QLineEdit>
#include <stdexcept>

#include "domain/clock.h"
#include "domain/fare.h"
#include "domain/texts.h"
#include "gui/console/console.h"
#include "gui/printertexts.h"
#include "gui/widgets/textgrid.h"
#include "print/tickets.h"

namespace lavena {

namespace {

[[noreturn]] void nothingPicked() {
    throw std::runtime_error("Выберите визит в списке «Обслуживаются» или «Обслужено»");
}

}  // namespace

void TaForm1::btn_reprintClick() {
    TextGrid* list = pickedList_;
    const int row = list ? list->currentRow() : -1;
    if (row < 0 || list->cell(1, row).isEmpty())
        nothingPicked();
    const bool inService = list == ncgrd_in;

    // The row is found again by what the list shows of it, so a list refreshed since the pick still
    // prints the visit staff see.
    const QDate today = clock().today();
    const TimeTexts timeText;
    const QVector<Visit> visits = inService ? store_.openVisits(today) : store_.servedVisits(today);
    const Visit* visit = nullptr;
    for (const Visit& v : visits) {
        const bool same = inService
                              ? timeText(v.timeIn) == list->cell(0, row) && v.phone == list->cell(1, row) &&
                                    QString::number(v.postType) == list->cell(2, row)
                              : timeText(v.timeIn) == list->cell(0, row) && v.phone == list->cell(1, row) &&
                                    timeText(v.timeOut) == list->cell(2, row);
        if (same)
            visit = &v;  // the latest of equal rows
    }
    if (!visit)
        throw std::runtime_error("Этого визита больше нет в списке: обновите списки");

    const QString logo = e_logo->text();
    PrintResult result;
    try {
        if (inService) {
            TForm3 copy(printer());
            fillEntryTicket(copy, {QDateTime(visit->dateIn, visit->timeIn), visit->phone, freeMinutesText(),
                                   pricePerMinute(store_.tariff(visit->tariffId)).toText(), logo});
            markCopy(copy.layout());
            result = copy.print();
        } else {
            // The price written at exit, as the customer's ticket showed it.
            const Money price = Money::fromText(visit->price.value_or(QStringLiteral("0")));
            const ExitFare fare = exitFare(visit->timeIn, visit->timeOut, price, freeMinutes());
            TForm6 copy(printer());
            fillExitTicket(copy, {visit->dateOut, visit->phone, longTimeText(visit->timeIn),
                                  sqlTime(visit->timeOut), QString::number(fare.minutes), freeMinutesText(),
                                  price.toText(), fare.amount.toText(), logo});
            markCopy(copy.layout());
            result = copy.print();
        }
    } catch (const std::exception& e) {
        showPrinterStatus();
        throw std::runtime_error(
            QString(QStringLiteral("Копия талона не напечатана: ") + printFailureText(e)).toStdString());
    }
    if (!result.onPaper)
        showLine(Label_notprinted, QStringLiteral("Копия талона сохранена в ") + result.file);
}

}  // namespace lavena
