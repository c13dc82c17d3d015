// The print button of the terminal: registering a car at entry, settling it at exit, and the ticket.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "domain/clock.h"
#include "domain/fare.h"
#include "domain/money.h"
#include "domain/texts.h"
#include "gui/printertexts.h"
#include "gui/state.h"
#include "gui/terminal/host.h"
#include "gui/terminal/tform2.h"
#include "gui/widgets/guard.h"
#include "io/log.h"
#include "print/tickets.h"
#include "store/store.h"

namespace lavena {

namespace {

// Now to the whole second: the time stored is the time the minutes are counted from.
QDateTime nowToTheSecond(const Clock& clock) {
    const QDateTime now = clock.now();
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
}

const QString kNotFound = QStringLiteral("Номер не найден. Обратитесь к администратору.");
const QString kNotStored =
    QStringLiteral("Нет связи с базой данных, талон не выдан. Обратитесь к администратору.");
const QString kNotPrinted = QStringLiteral("Талон не напечатан, обратитесь к администратору");

// Prints a ticket and says so in the log, by visit and gate only: the phone number stays out of it.
// How the log names a ticket: its visit and gate, never the customer's phone number.
QString logName(const QString& kind, qint64 visitId, bool exitGate) {
    return kind + QStringLiteral(" ticket, visit ") + QString::number(visitId) + QStringLiteral(", gate ") +
           (exitGate ? QStringLiteral("out") : QStringLiteral("in"));
}

}  // namespace

void TForm2::refreshAfterTicket() {
    // The visit is stored: a failing refresh of the console's lists must not cost the ticket, nor
    // put an error box before the customer when the database has just gone away.
    try {
        host_.refreshLists();
    } catch (const DbError& e) {
        Log::line(QStringLiteral("lists not refreshed after a ticket: ") + QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        dialogs().error(QString::fromUtf8(e.what()));
    }
}

Money TForm2::tariffPrice(qint64 tariffId) const {
    return pricePerMinute(host_.store().tariff(tariffId));
}

void TForm2::showTicketOnScreen(const QString& essentials) {
    // Over the keypad, which has nothing to take until the window is idle again.
    const int w = std::min(width() - 40, 900);
    Label_ticket->setGeometry(width() / 2 - w / 2, GroupBox1->y(), w, std::max(GroupBox1->height(), 260));
    Label_ticket->setText(essentials);
    Label_ticket->raise();
    Label_ticket->show();
    Timer1->start(2 * messageMs_);
}

void TForm2::printTicket(PrintedForm& ticket, const QString& essentials, const QString& which,
                         const QString& logName) {
    QString why;
    try {
        const PrintResult result = ticket.print();
        if (result.onPaper) {
            Log::line(QStringLiteral("printed: ") + logName);
            return;
        }
        why = QStringLiteral("принтер не найден, талон сохранён в ") + result.file;
    } catch (const std::exception& e) {
        why = printFailureText(e);
    }
    Log::line(QStringLiteral("not printed: ") + logName + QStringLiteral(": ") + why);
    // The visit is stored already: the customer gets what the ticket would have said, staff get told.
    showTicketOnScreen(essentials);
    host_.ticketNotPrinted(which, why);
}

void TForm2::SCButton12Click() {
    if (matches(host_.closeCode())) {
        closeByCode();
        Edit1->setText(QStringLiteral("8"));
        return;
    }
    // Whatever happens below, failures included, the window returns to idle after the message time:
    // a customer is never left before a terminal with its buttons disabled.
    struct AfterTicket {
        TForm2* window;
        ~AfterTicket() { window->startAfterTicketTimer(); }
    } afterTicket{this};

    if (state_.terminal_state <= 0 || ticketIssued_)
        return;
    // A ticket is printed only once its visit is stored. When the database cannot be reached the
    // customer is sent to the administrator, and the console's red line and the log say why.
    try {
        if (state_.exit_mode) {
            issueExitTicket();
        } else {
            issueEntryTicket();
        }
    } catch (const DbError& e) {
        const QString why = QString::fromUtf8(e.what());
        Log::line(QStringLiteral("not stored: ticket at gate ") +
                  (state_.exit_mode ? QStringLiteral("out: ") : QStringLiteral("in: ")) + why);
        showMessage(kNotStored);
        host_.ticketNotPrinted(
            state_.exit_mode ? QStringLiteral("Талон выезда") : QStringLiteral("Талон въезда"), why);
    }
}

void TForm2::issueEntryTicket() {
    const QString phone = trimBlanks(Edit1->text());
    showMessage(QStringLiteral("Нажмите кнопку вызова администратора и ожидайте."));
    SCButton12->hide();
    SCButton16->show();
    SCButton13->setEnabled(false);
    SCButton14->setEnabled(false);
    SCButton5->setEnabled(false);
    startAfterTicketTimer();
    ticketIssued_ = true;

    const PostType post = state_.employee_wash ? OperatorPost : SelfServicePost;
    const qint64 tariffId = entryTariff(post, state_.operator_tariff_id, state_.selfservice_tariff_id);
    const Money price = tariffPrice(tariffId);
    const QDateTime now = nowToTheSecond(host_.clock());
    const qint64 visitId = host_.store().enterVisit(now.date(), now.time(), phone, post, tariffId);
    refreshAfterTicket();

    const QString freeMinutes = host_.freeMinutesText();
    TForm3& ticket = *entryTicket_;
    fillEntryTicket(ticket, {now, phone, freeMinutes, price.toText(), host_.logoText()});

    if (host_.printingEnabled()) {
        printTicket(ticket, phone + QLatin1Char('\n') + kNotPrinted,
                    QStringLiteral("Талон въезда ") + phone + QStringLiteral(" от ") + sqlTime(now.time()),
                    logName(QStringLiteral("entry"), visitId, false));
    } else {
        Log::line(QStringLiteral("not printed: entry ticket, visit %1, gate in: printing is switched off")
                      .arg(visitId));
        Edit1->setText(price.toText() + QStringLiteral(" руб/мин.") + QStringLiteral(",беспл.мин. ") +
                       freeMinutes);
    }
}

void TForm2::issueExitTicket() {
    const QString phone = trimBlanks(Edit1->text());
    Store& store = host_.store();
    // Exactly one visit is settled: this phone's latest visit of today that has not left yet.
    const std::optional<Visit> visit = store.openVisitOf(phone, host_.clock().today());
    if (!visit) {
        showMessage(kNotFound);
        return;
    }
    if (state_.employee_wash)
        host_.markOperatorPostBusy();
    showMessage(QStringLiteral("Добро пожаловать к нам снова!"));
    SCButton12->hide();
    SCButton16->show();
    SCButton13->setEnabled(false);
    SCButton14->setEnabled(false);
    SCButton5->setEnabled(false);
    ticketIssued_ = true;

    const Money price = tariffPrice(exitTariff(*visit, state_.selfservice_tariff_id));
    const QDateTime now = nowToTheSecond(host_.clock());
    if (!store.settleVisit(visit->id, now.date(), now.time(), price.toText())) {
        showMessage(kNotFound);  // the other gate settled it a moment ago
        return;
    }
    refreshAfterTicket();

    const ExitFare fare = exitFare(visit->timeIn, now.time(), price, host_.freeMinutes());
    const QString entryTime = longTimeText(visit->timeIn);
    const QString exitTime = sqlTime(now.time());

    const QString freeMinutes = host_.freeMinutesText();
    TForm6& ticket = *exitTicket_;
    fillExitTicket(ticket, {now.date(), phone, entryTime, exitTime, QString::number(fare.minutes),
                            freeMinutes, price.toText(), fare.amount.toText(), host_.logoText()});

    if (host_.printingEnabled()) {
        const QString essentials = QString::number(fare.minutes) + QStringLiteral(" мин., бесплатно ") +
                                   freeMinutes + QStringLiteral(" мин.\nИтого: ") + fare.amount.toText() +
                                   QStringLiteral(" руб.\n") + kNotPrinted;
        printTicket(ticket, essentials,
                    QStringLiteral("Талон выезда ") + phone + QStringLiteral(" от ") + exitTime,
                    logName(QStringLiteral("exit"), visit->id, true));
    } else {
        Log::line(QStringLiteral("not printed: exit ticket, visit %1, gate out: printing is switched off")
                      .arg(visit->id));
        setMessageText(QStringLiteral("Принтер временно выключен"));
        Edit1->setText(entryTime + QLatin1Char('-') + exitTime + QLatin1Char('>') + fare.amount.toText());
    }
}

}  // namespace lavena
