#pragma once

// The cash desk as the owner's page shows it, read through the store: the shift open now with what
// it took and the tickets that wait, and a period's shifts and payments by means.

#include <QDate>
#include <QString>
#include <QVector>
#include <optional>

#include "domain/cashdesk.h"

namespace lavena {

class Store;

// The desk now.
struct DeskNow {
    bool kept = false;  // the database keeps the desk; false: "нет данных кассы"
    QString error;      // the desk could not be read: why
    std::optional<Shift> shift;
    Money cashTaken;  // by the open shift, less what it gave back
    Money cardTaken;
    PaidCount unpaid;  // exit tickets that wait for their payment
};

// A period's desk.
struct DeskPeriod {
    bool kept = false;
    QString error;
    QVector<Shift> shifts;  // open at some moment of the period, oldest first
    // Payments and cancellations made in the period, by means; a cancellation counts what it gave
    // back, as a shift's figures count it.
    PaidCount cash;
    PaidCount card;
    PaidCount none;
    PaidCount cancelled;
    Money cashTaken;  // less cancellations
    Money cardTaken;
};

// The desk as the console's desk lists it: the open shift, and the tickets that wait from the oldest
// day one may belong to (the open shift's first day, or today) up to today. A database without the
// desk's tables is no failure (kept false); one that cannot be read is the error, never a throw.
DeskNow readDeskNow(Store& store, const QDate& today);
DeskPeriod readDeskPeriod(Store& store, const QDate& first, const QDate& last);

// "Смена не открыта", or the cashier and since when (the date too when it was not today).
QString shiftText(const DeskNow& desk, const QDate& today);
// "3 на 450", or "нет".
QString unpaidText(const PaidCount& unpaid);

}  // namespace lavena
