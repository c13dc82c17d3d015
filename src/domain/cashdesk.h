#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <optional>
#include <stdexcept>

#include "domain/money.h"

namespace lavena {

// How a customer paid at the desk. An exit ticket of zero is paid by itself, by no means.
enum class PayMethod { Cash, Card, None };

// The stored name of a means ("cash", "card", "none") and back; none for a name the program does
// not know.
QString payMethodName(PayMethod method);
std::optional<PayMethod> payMethodNamed(const QString& name);
// "Наличными", "Картой", "Без оплаты".
QString payMethodText(PayMethod method);

// A refusal at the desk, in words for staff: no shift open, a ticket paid already, a bad amount. The
// message is Russian and complete.
class CashDeskError : public std::runtime_error {
public:
    explicit CashDeskError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The desk's refusal of a payment or a cash move while no shift is open.
CashDeskError noShiftOpen();

// An amount as the desk's messages and its report say it: "1500,5 руб.".
QString roublesText(Money amount);

// One row of tshift: a cashier's time at the desk, from the cash counted in to the cash counted out.
struct Shift {
    qint64 id = 0;
    QDateTime openedAt;
    QDateTime closedAt;  // invalid while the shift is open
    QString cashier;
    Money cashAtOpen;
    std::optional<Money> cashCounted;   // at the close
    std::optional<Money> cashExpected;  // what the drawer should have held at the close
    bool isOpen() const { return !closedAt.isValid(); }
};

// One row of tpayment: a ticket paid, or (with `cancels`) a payment undone. A cancellation keeps the
// means of the payment it undoes and its amount negated, so that the rows of a shift sum to what it
// took; nothing is ever deleted or rewritten.
struct Payment {
    qint64 id = 0;
    qint64 visitId = 0;
    QDateTime paidAt;
    Money amount;
    PayMethod method = PayMethod::Cash;
    std::optional<qint64> shiftId;  // none for a ticket of zero issued while no shift was open
    std::optional<qint64> cancels;
    QString reason;  // of a cancellation
};

// One row of tcashmove: cash put into the drawer (positive) or taken out (negative), with its reason.
struct CashMove {
    qint64 id = 0;
    qint64 shiftId = 0;
    QDateTime movedAt;
    Money amount;
    QString reason;
};

// An exit ticket that waits for its payment.
struct UnpaidExit {
    qint64 visitId = 0;
    QDate dateOut;
    QTime timeOut;
    int postType = 0;
    QString phone;
    Money amount;
};

// A payment as the owner's list shows it: with the visit it paid.
struct PaymentLine {
    Payment payment;
    QDate visitDate;  // the exit's
    QTime visitTime;
    QString phone;
};

// A count of payments and their sum.
struct PaidCount {
    qint64 count = 0;
    Money sum;
    void add(Money amount) {
        ++count;
        sum += amount;
    }
};

// What a shift took, worked out from its own rows alone.
struct ShiftFigures {
    PaidCount cash;       // cash payments, before cancellations
    PaidCount card;       // card payments, before cancellations
    PaidCount none;       // tickets of zero
    PaidCount cancelled;  // cancellations, by their payments' amounts
    Money cashCancelled;  // of them, what went back out of the drawer
    Money putIn;
    Money takenOut;  // positive
    // Opening cash, plus cash taken, less cash given back, plus put in, less taken out.
    Money expectedCash;
    // Cash and card taken, less what was cancelled of each.
    Money cashTaken() const { return cash.sum - cashCancelled; }
    Money cardTaken() const { return card.sum - (cancelled.sum - cashCancelled); }

    static ShiftFigures of(const Shift& shift, const QVector<Payment>& payments,
                           const QVector<CashMove>& moves);
};

// The oldest day whose exit tickets the desk lists as waiting: the open shift's first day (a shift
// left open across midnight still takes yesterday's tickets), or today.
inline QDate firstWaitingDay(const std::optional<Shift>& open, const QDate& today) {
    return open && open->openedAt.date() < today ? open->openedAt.date() : today;
}

// Reads an amount of cash staff typed: a number of roubles, at most two decimals (kopecks), not
// negative, not above a million. Throws CashDeskError naming what was typed and `what` it is.
Money cashTyped(const QString& text, const QString& what);

// An ISO moment as the cash tables keep it ("2026-12-17T10:15:30", local time) and back.
QString isoMoment(const QDateTime& moment);
QDateTime momentFromIso(const QString& text);

// The last four digits of a phone, for lists seen by others than the customer.
QString phoneTail(const QString& phone);

}  // namespace lavena
