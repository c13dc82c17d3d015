// The cash desk's figures for the owner's page: the shift now, the tickets that wait, a period's
// shifts and payments by means.

#include "site/deskfigures.h"

#include <algorithm>

#include "store/store.h"

namespace lavena {

namespace {

constexpr int kDaysAtOnce = 31;

void add(PaidCount& to, const PaidCount& part) {
    to.count += part.count;
    to.sum += part.sum;
}

}  // namespace

DeskNow readDeskNow(Store& store, const QDate& today) {
    DeskNow desk;
    try {
        desk.kept = store.keepsPayments();
        if (!desk.kept)
            return desk;
        desk.shift = store.openShift();
        const QDate first = firstWaitingDay(desk.shift, today);
        if (desk.shift) {
            const ShiftFigures figures = ShiftFigures::of(*desk.shift, store.paymentsOfShift(desk.shift->id),
                                                          store.cashMovesOf(desk.shift->id));
            desk.cashTaken = figures.cashTaken();
            desk.cardTaken = figures.cardTaken();
        }
        for (const UnpaidExit& ticket : store.unpaidExits(first, today))
            desk.unpaid.add(ticket.amount);
    } catch (const std::exception& e) {
        desk = DeskNow();
        desk.kept = true;
        desk.error = QStringLiteral("Касса не прочитана: ") + QString::fromUtf8(e.what());
    }
    return desk;
}

DeskPeriod readDeskPeriod(Store& store, const QDate& first, const QDate& last) {
    DeskPeriod desk;
    try {
        desk.kept = store.keepsPayments();
        if (!desk.kept)
            return desk;
        desk.shifts = store.shiftsBetween(first, last);
        // A month at a time, so that years of payments never sit in memory at once. Each part is
        // counted as a shift counts its own rows: the same means, the same cancellations, and a
        // cancellation carries its payment's means, so the parts add up.
        for (QDate from = first; from <= last; from = from.addDays(kDaysAtOnce)) {
            QVector<Payment> payments;
            for (const PaymentLine& line :
                 store.paymentLines(from, std::min(last, from.addDays(kDaysAtOnce - 1))))
                payments.append(line.payment);
            const ShiftFigures part = ShiftFigures::of(Shift{}, payments, {});
            add(desk.cash, part.cash);
            add(desk.card, part.card);
            add(desk.none, part.none);
            add(desk.cancelled, part.cancelled);
            desk.cashTaken += part.cashTaken();
            desk.cardTaken += part.cardTaken();
        }
    } catch (const std::exception& e) {
        desk = DeskPeriod();
        desk.kept = true;
        desk.error = QStringLiteral("Касса не прочитана: ") + QString::fromUtf8(e.what());
    }
    return desk;
}

QString shiftText(const DeskNow& desk, const QDate& today) {
    if (!desk.shift)
        return QStringLiteral("Смена не открыта");
    const QDateTime& since = desk.shift->openedAt;
    return QStringLiteral("%1, с %2")
        .arg(desk.shift->cashier, since.toString(since.date() == today ? QStringLiteral("HH:mm")
                                                                       : QStringLiteral("dd.MM.yyyy HH:mm")));
}

QString unpaidText(const PaidCount& unpaid) {
    if (unpaid.count == 0)
        return QStringLiteral("нет");
    return QStringLiteral("%1 на %2").arg(unpaid.count).arg(unpaid.sum.toText());
}

}  // namespace lavena
