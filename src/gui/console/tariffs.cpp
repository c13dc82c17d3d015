// The tariff list of the settings tab and the choice of the two current tariffs.

#include <QLineEdit>

#include "domain/money.h"
#include "domain/texts.h"
#include "gui/console/console.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/textgrid.h"

namespace lavena {

namespace {

// A refusal the operator can act on; shown like any other failure of a handler.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace

int TaForm1::selectedTariffRow() const {
    if (ncgrd3->rows() == 0)
        throw InputError("Список тарифов пуст: сначала добавьте тариф.");
    const int row = ncgrd3->currentRow();
    return row < 0 ? 0 : row;
}

QString TaForm1::checkedPrice() const {
    // A price that does not read as a number would make every later ticket of the tariff fail at
    // the gate, so it is refused here, where the operator can still correct it.
    const QString price = e_cena->text();
    const std::optional<Money> m = Money::parse(price);
    if (!m || m->isNegative()) {
        throw InputError(QStringLiteral("Поле «Новая расценка»: «%1» не является ценой за минуту. "
                                        "Введите число не меньше 0, например %2.")
                             .arg(price, Money::fromUnits(125000).toText())
                             .toStdString());
    }
    return price;
}

void TaForm1::SCButton3Click() {
    const QString price = checkedPrice();
    store_.addTariff(oneLineName(e_tarifname->text()), price);
    loadTariffList(false);
}

void TaForm1::SCButton4Click() {
    const int row = selectedTariffRow();
    const QString price = checkedPrice();
    // Every tariff with the selected row's description changes, not only that row.
    store_.changeTariffs(ncgrd3->cell(1, row), oneLineName(e_tarifname->text()), price);
    loadTariffList(false);
}

void TaForm1::ncgrd3Click() {
    const int row = selectedTariffRow();
    e_tarifname->setText(ncgrd3->cell(1, row));
    e_cena->setText(ncgrd3->cell(0, row));
}

void TaForm1::SCButton9Click() {
    const int row = selectedTariffRow();
    e_tarif0->setText(ncgrd3->cell(1, row));
    const QString id = ncgrd3->cell(2, row);
    if (!id.isEmpty())
        state_.selfservice_tariff_id = id.toInt();
}

void TaForm1::setOperatorTariffClick() {
    const int row = selectedTariffRow();
    e_tarif1->setText(ncgrd3->cell(1, row));
    const QString id = ncgrd3->cell(2, row);
    if (!id.isEmpty())
        state_.operator_tariff_id = id.toInt();
}

}  // namespace lavena
