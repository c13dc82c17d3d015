// The print button of the terminal: the gate registers or settles the car and prints its ticket;
// this shows the customer what came of it.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "domain/texts.h"
#include "gate/gate.h"
#include "gate/state.h"
#include "gui/terminal/gateterminal.h"
#include "gui/terminal/host.h"

namespace lavena {

namespace {

const QString kNotFound = QStringLiteral("Номер не найден. Обратитесь к администратору.");
const QString kNotStored =
    QStringLiteral("Нет связи с базой данных, талон не выдан. Обратитесь к администратору.");
const QString kPriceUnusable =
    QStringLiteral("Цена тарифа не задана, талон не выдан. Обратитесь к администратору.");
const QString kBarrierAway =
    QStringLiteral("Шлагбаум не отвечает, талон не выдан. Обратитесь к администратору.");
const QString kNotPrinted = QStringLiteral("Талон не напечатан, обратитесь к администратору");

// The text of a ticket shown on the screen, with the bonus line above it when there is one.
QString withBonusLine(const QString& bonusLine, const QString& text) {
    return bonusLine.isEmpty() ? text : bonusLine + QLatin1Char('\n') + text;
}

}  // namespace

void GateTerminal::showTicketOnScreen(const QString& essentials) {
    // Over the keypad, which has nothing to take until the window is idle again.
    const int w = std::min(width() - 40, 900);
    ticketOnScreen_->setGeometry(width() / 2 - w / 2, keypadBox_->y(), w,
                                 std::max(keypadBox_->height(), 260));
    ticketOnScreen_->setText(essentials);
    ticketOnScreen_->raise();
    ticketOnScreen_->show();
    afterTicketTimer_->start(2 * messageMs_);
}

void GateTerminal::showBonusLine(const QString& text) {
    if (text.isEmpty())
        return;
    const int w = std::min(width() - 40, 900);
    bonusLine_->setGeometry(width() / 2 - w / 2, keypadBox_->y(), w, 120);
    bonusLine_->setText(text);
    bonusLine_->raise();
    bonusLine_->show();
}

void GateTerminal::lockForTicket() {
    printButton_->hide();
    printCaption_->show();
    deleteButton_->setEnabled(false);
    operatorPostButton_->setEnabled(false);
    requestButton_->setEnabled(false);
    ticketIssued_ = true;
}

void GateTerminal::issueTicket() {
    if (matches(host_.closeCode())) {
        closeByCode();
        phoneField_->setText(QStringLiteral("8"));
        return;
    }
    // Whatever happens below, failures included, the window returns to idle after the message time:
    // a customer is never left before a terminal with its buttons disabled.
    struct AfterTicket {
        GateTerminal* window;
        ~AfterTicket() { window->startAfterTicketTimer(); }
    } afterTicket{this};

    if (state_.terminalState <= 0 || ticketIssued_)
        return;
    const QString phone = trimBlanks(phoneField_->text());
    if (state_.exitMode) {
        // The customer is greeted once the visit is found, before its price is looked up: a price
        // that cannot be read shows its error over this screen.
        showDeparture(gate_.leave(phone, [this](const Visit&) {
            showMessage(QStringLiteral("Добро пожаловать к нам снова!"));
            lockForTicket();
        }));
        return;
    }
    showMessage(QStringLiteral("Нажмите кнопку вызова администратора и ожидайте."));
    lockForTicket();
    startAfterTicketTimer();
    showEntry(gate_.enter(phone, state_.operatorPostRequest ? OperatorPost : SelfServicePost));
}

void GateTerminal::showEntry(const Entry& entry) {
    // A ticket is printed only once its visit is stored. When the database cannot be reached the
    // customer is sent to the administrator, and the console's red line and the log say why.
    if (!entry.stored) {
        showMessage(entry.barrier == BarrierReadiness::NoCar          ? kNoCarAtBarrier
                    : entry.barrier == BarrierReadiness::NotAnswering ? kBarrierAway
                    : entry.priceUnusable                             ? kPriceUnusable
                                                                      : kNotStored);
        return;
    }
    switch (entry.print.outcome) {
        case TicketPrint::Printed:
            showBonusLine(entry.bonusHint);
            break;
        case TicketPrint::SwitchedOff:
            showSummaryInPhoneField(entry.price.toText() + QStringLiteral(" руб/мин.") +
                                    QStringLiteral(",беспл.мин. ") + entry.freeMinutes);
            showBonusLine(entry.bonusHint);
            break;
        case TicketPrint::SavedAsFile:
        case TicketPrint::Failed:
            // The visit is stored already: the customer gets what the ticket would have said.
            showTicketOnScreen(
                withBonusLine(entry.bonusHint, entry.visit.phone + QLatin1Char('\n') + kNotPrinted));
            break;
    }
}

void GateTerminal::showDeparture(const Departure& out) {
    switch (out.outcome) {
        case Departure::NotFound:
        case Departure::SettledByOtherGate:  // the other gate settled it a moment ago
            showMessage(kNotFound);
            return;
        case Departure::NotStored:
            showMessage(kNotStored);
            return;
        case Departure::PriceUnusable:
            showMessage(kPriceUnusable);
            return;
        case Departure::BarrierRefused:
            showMessage(out.barrier == BarrierReadiness::NoCar ? kNoCarAtBarrier : kBarrierAway);
            return;
        case Departure::Settled:
            break;
    }
    switch (out.print.outcome) {
        case TicketPrint::Printed:
            showBonusLine(out.bonusLine);
            break;
        case TicketPrint::SwitchedOff:
            // Over the greeting, at its left edge: the line is not centred again.
            setMessageText(QStringLiteral("Принтер временно выключен"));
            showSummaryInPhoneField(out.entryTime + QLatin1Char('-') + out.exitTime + QLatin1Char('>') +
                                    out.fare.amount.toText());
            showBonusLine(out.bonusLine);
            break;
        case TicketPrint::SavedAsFile:
        case TicketPrint::Failed:
            showTicketOnScreen(withBonusLine(
                out.bonusLine, QString::number(out.fare.minutes) + QStringLiteral(" мин., бесплатно ") +
                                   out.freeMinutes + QStringLiteral(" мин.\nИтого: ") +
                                   out.fare.amount.toText() + QStringLiteral(" руб.\n") + kNotPrinted));
            break;
    }
}

}  // namespace lavena
