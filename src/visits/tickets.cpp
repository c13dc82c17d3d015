// The print button of the terminal: registering a car at entry, settling it at exit, and the ticket.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/console.h"
#include "app/guard.h"
#include "app/spinfield.h"
#include "core/clock.h"
#include "core/money.h"
#include "core/texts.h"
#include "terminal/tform2.h"
#include "visits/layouts.h"

namespace lavena {

namespace {

// Now to the whole second: the time stored is the time the minutes are counted from.
QDateTime nowToTheSecond(const Clock& clock) {
    const QDateTime now = clock.now();
    // Rebuilding the time from hour, minute and second drops the milliseconds: 14:03:27.845
    // becomes 14:03:27, so entry and exit times compare in whole seconds.
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
}

// Shown both when the phone has no open visit today and when the other gate settles that visit
// first.
const QString kNotFound = QStringLiteral("Номер не найден. Обратитесь к администратору.");

}  // namespace

Money TForm2::tariffPrice(qint64 tariffId) const {
    const std::optional<Tariff> t = console_.store().tariff(tariffId);
    // An id with no stored tariff prices at Money(), the same value a negative exit amount is
    // raised to below.
    return t ? Money::fromText(t->price) : Money();
}

void TForm2::SCButton12Click() {
    // When the field's text matches the console's password, the window closes instead of issuing a
    // ticket, and the phone field gets its leading 8 back.
    if (matches(console_.e_password)) {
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

    // Nothing is issued while the terminal state is zero or below, or while a ticket is already
    // out; the guard above still restarts the idle timer.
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
    // The buttons are locked and ticketIssued_ is set before the visit is stored, so if storing
    // throws, further presses still return at the guard in SCButton12Click.
    SCButton12->hide();
    SCButton16->show();
    SCButton13->setEnabled(false);
    SCButton14->setEnabled(false);
    SCButton5->setEnabled(false);
    startAfterTicketTimer();
    ticketIssued_ = true;

    // employee_wash picks both the post type stored and the tariff printed on the ticket.
    const bool operatorPost = state_.employee_wash;
    const qint64 tariffId = operatorPost ? state_.operator_tariff_id : state_.selfservice_tariff_id;
    const Money price = tariffPrice(tariffId);
    // Date and time come from one reading, so a press at midnight cannot pair one day's date with
    // the other day's time.
    const QDateTime now = nowToTheSecond(console_.clock());
    console_.store().enterVisit(now.date(), now.time(), phone, operatorPost ? OperatorPost : SelfServicePost,
                                tariffId);
    // The visit is stored: a failing refresh of the console's lists must not cost the ticket.
    runGuarded(dialogs(), [this]() { console_.SCButton5Click(); });

    const QString freeMinutes = console_.se_intime->textValue();
    TForm3& ticket = *entryTicket_;
    if (!console_.e_logo->text().isEmpty())
        ticket.setCaption(QStringLiteral("qrlbl_logo"), console_.e_logo->text());
    ticket.setCaption(QStringLiteral("qrlbl1"),
                      QStringLiteral("Въезд ") + now.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    ticket.setCaption(QStringLiteral("qrlbl3"), phone);
    ticket.setCaption(QStringLiteral("qrlbl4"), freeMinutes);
    ticket.setCaption(QStringLiteral("qrlbl5"),
                      QStringLiteral("Тариф  ") + price.toText() + QStringLiteral(" руб/мин."));
    ticket.setCaption(QStringLiteral("qrlbl6"), QStringLiteral("Нажмите на кнопку вызова"));
    ticket.setCaption(QStringLiteral("qrlbl7"), QStringLiteral(" администратора."));
    ticket.setCaption(QStringLiteral("qrlbl8"), QStringLiteral("Ожидайте открытия ворот."));

    // With printing off, the tariff and free minutes are shown in the phone field instead of a
    // printed ticket.
    if (console_.cb_print->isChecked()) {
        ticket.print();
    } else {
        Edit1->setText(price.toText() + QStringLiteral(" руб/мин.") + QStringLiteral(",беспл.мин. ") +
                       freeMinutes);
    }
}

void TForm2::issueExitTicket() {
    const QString phone = trimBlanks(Edit1->text());
    Store& store = console_.store();
    // Exactly one visit is settled: this phone's latest visit of today that has not left yet.
    const std::optional<Visit> visit = store.openVisitOf(phone, console_.clock().today());
    // No open visit: only the message changes, the buttons stay enabled and ticketIssued_ stays
    // false, so the customer can correct the number and press again.
    if (!visit) {
        showMessage(kNotFound);
        return;
    }
    if (state_.employee_wash)
        console_.cbb_post1->setCurrentIndex(1);
    showMessage(QStringLiteral("Добро пожаловать к нам снова!"));
    SCButton12->hide();
    SCButton16->show();
    SCButton13->setEnabled(false);
    SCButton14->setEnabled(false);
    SCButton5->setEnabled(false);
    // Locked before settling: when the other gate wins at settleVisit below, the window stays
    // locked with the not-found message until the idle timer runs.
    ticketIssued_ = true;

    // An operator-post visit pays the tariff it entered with; a self-service visit the current
    // self-service tariff.
    const qint64 tariffId = visit->postType == OperatorPost ? static_cast<std::int32_t>(visit->tariffId)
                                                            : state_.selfservice_tariff_id;
    const Money price = tariffPrice(tariffId);
    const QDateTime now = nowToTheSecond(console_.clock());
    if (!store.settleVisit(visit->id, now.date(), now.time(), price.toText())) {
        showMessage(kNotFound);  // the other gate settled it a moment ago
        return;
    }
    runGuarded(dialogs(), [this]() { console_.SCButton5Click(); });

    // The amount due is the per-minute price times the minutes beyond the free ones: 25 minutes
    // with 10 free at 5 per minute gives 75.
    const int minutes = minutesBetween(visit->timeIn, now.time());
    const int freeMinutes = console_.se_intime->value();
    Money amount = price * (minutes - freeMinutes);
    // Fewer minutes than the free ones make the product negative (8 minutes with 10 free gives -2
    // times the price), so it is raised to Money().
    if (amount.isNegative())
        amount = Money();
    const QString entryTime = longTimeText(visit->timeIn);
    const QString exitTime = sqlTime(now.time());

    TForm6& ticket = *exitTicket_;
    if (!console_.e_logo->text().isEmpty())
        ticket.setCaption(QStringLiteral("qrlbl_logo"), console_.e_logo->text());
    ticket.setCaption(QStringLiteral("qrlbl1"), QStringLiteral("Выезд ") + printedDate(now.date()));
    ticket.setCaption(QStringLiteral("qrlbl3"), phone);
    ticket.setCaption(QStringLiteral("qrlbl4"), QStringLiteral("c ") + entryTime);
    ticket.setCaption(QStringLiteral("qrlbl5"), QStringLiteral(" по ") + exitTime);
    ticket.setCaption(QStringLiteral("qrlbl9"), QString::number(minutes) +
                                                    QStringLiteral(" мин. ,бесплатно ") +
                                                    console_.se_intime->textValue() + QStringLiteral("мин."));
    ticket.setCaption(QStringLiteral("qrlbl6"),
                      QStringLiteral("Цена за 1 минуту ") + price.toText() + QStringLiteral(" руб."));
    ticket.setCaption(QStringLiteral("qrlbl7"), QStringLiteral("Итого: ") + amount.toText());

    if (console_.cb_print->isChecked()) {
        ticket.print();
    } else {
        // With printing off, the window says so and the phone field shows entry time, exit time
        // and amount in the form "entry-exit>amount".
        Label1->setText(QStringLiteral("Принтер временно выключен"));
        Label1->adjustSize();
        Edit1->setText(entryTime + QLatin1Char('-') + exitTime + QLatin1Char('>') + amount.toText());
    }
}

}  // namespace lavena
