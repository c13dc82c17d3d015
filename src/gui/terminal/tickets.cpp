// The print button of the terminal: registering a car at entry, settling it at exit, and the ticket.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "domain/clock.h"
#include "domain/fare.h"
#include "domain/money.h"
#include "domain/texts.h"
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

// Prints a ticket and says so in the log, by visit and gate only: the phone number stays out of it.
void printLogged(PrintedForm& ticket, const QString& kind, qint64 visitId, bool exitGate) {
    const QString what = kind + QStringLiteral(" ticket, visit ") + QString::number(visitId) +
                         QStringLiteral(", gate ") +
                         (exitGate ? QStringLiteral("out") : QStringLiteral("in"));
    try {
        ticket.print();
    } catch (const std::exception& e) {
        Log::line(QStringLiteral("not printed: ") + what + QStringLiteral(": ") +
                  QString::fromUtf8(e.what()));
        throw;
    }
    Log::line(QStringLiteral("printed: ") + what);
}

}  // namespace

Money TForm2::tariffPrice(qint64 tariffId) const {
    return pricePerMinute(host_.store().tariff(tariffId));
}

void TForm2::setLogo(PrintedForm& ticket) const {
    const QString logo = host_.logoText();
    if (!logo.isEmpty())
        ticket.setCaption(QStringLiteral("qrlbl_logo"), logo);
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
    if (state_.exit_mode) {
        issueExitTicket();
    } else {
        issueEntryTicket();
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
    // The visit is stored: a failing refresh of the console's lists must not cost the ticket.
    runGuarded(dialogs(), [this]() { host_.refreshLists(); });

    const QString freeMinutes = host_.freeMinutesText();
    TForm3& ticket = *entryTicket_;
    setLogo(ticket);
    ticket.setCaption(QStringLiteral("qrlbl1"),
                      QStringLiteral("Въезд ") + now.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    ticket.setCaption(QStringLiteral("qrlbl3"), phone);
    ticket.setCaption(QStringLiteral("qrlbl4"), freeMinutes);
    ticket.setCaption(QStringLiteral("qrlbl5"),
                      QStringLiteral("Тариф  ") + price.toText() + QStringLiteral(" руб/мин."));
    ticket.setCaption(QStringLiteral("qrlbl6"), QStringLiteral("Нажмите на кнопку вызова"));
    ticket.setCaption(QStringLiteral("qrlbl7"), QStringLiteral(" администратора."));
    ticket.setCaption(QStringLiteral("qrlbl8"), QStringLiteral("Ожидайте открытия ворот."));

    if (host_.printingEnabled()) {
        printLogged(ticket, QStringLiteral("entry"), visitId, false);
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
    runGuarded(dialogs(), [this]() { host_.refreshLists(); });

    const ExitFare fare = exitFare(visit->timeIn, now.time(), price, host_.freeMinutes());
    const QString entryTime = longTimeText(visit->timeIn);
    const QString exitTime = sqlTime(now.time());

    TForm6& ticket = *exitTicket_;
    setLogo(ticket);
    ticket.setCaption(QStringLiteral("qrlbl1"), QStringLiteral("Выезд ") + printedDate(now.date()));
    ticket.setCaption(QStringLiteral("qrlbl3"), phone);
    ticket.setCaption(QStringLiteral("qrlbl4"), QStringLiteral("c ") + entryTime);
    ticket.setCaption(QStringLiteral("qrlbl5"), QStringLiteral(" по ") + exitTime);
    ticket.setCaption(QStringLiteral("qrlbl9"), QString::number(fare.minutes) +
                                                    QStringLiteral(" мин. ,бесплатно ") +
                                                    host_.freeMinutesText() + QStringLiteral("мин."));
    ticket.setCaption(QStringLiteral("qrlbl6"),
                      QStringLiteral("Цена за 1 минуту ") + price.toText() + QStringLiteral(" руб."));
    ticket.setCaption(QStringLiteral("qrlbl7"), QStringLiteral("Итого: ") + fare.amount.toText());

    if (host_.printingEnabled()) {
        printLogged(ticket, QStringLiteral("exit"), visit->id, true);
    } else {
        Log::line(QStringLiteral("not printed: exit ticket, visit %1, gate out: printing is switched off")
                      .arg(visit->id));
        Label1->setText(QStringLiteral("Принтер временно выключен"));
        Label1->adjustSize();
        Edit1->setText(entryTime + QLatin1Char('-') + exitTime + QLatin1Char('>') + fare.amount.toText());
    }
}

}  // namespace lavena
