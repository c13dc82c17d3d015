/*
 * Runs the cash desk's shift and payment actions on top of the Store. Each action that changes
 * something first checks that the database has the cash tables. It then turns typed sums into
 * Money through cashTyped, calls the store with the clock's current time, logs a line and emits
 * changed. read gathers a snapshot for the console: the open shift with its payments, cash moves,
 * figures and cancellations, plus unpaid exits. putIn, takeOut and closeShift need an open shift,
 * so openShift must come first. closeShift closes the shift, builds its report with reportOf, and
 * prints it or keeps it as a PDF before emitting shiftClosed.
 */
#include "site/cashdesk.h"

#include "domain/clock.h"
#include "io/log.h"
#include "print/keptforms.h"
#include "print/printer.h"
#include "site/sitesettings.h"
#include "store/store.h"

namespace lavena {

CashDesk::CashDesk(Store& store, const Clock& clock, const SiteSettings& settings, PrintOutput* printer,
                   QObject* parent)
    : QObject(parent), store_(store), clock_(clock), settings_(settings), printer_(printer) {
    setObjectName(QStringLiteral("cashDesk"));
}

// The gate for every other method: when this is false, read returns an empty DeskState and
// requireTables throws CashDeskError.
bool CashDesk::available() const {
    return store_.isOpen() && store_.keepsPayments();
}

DeskState CashDesk::read() const {
    DeskState d;
    const QDate today = clock_.today();
    if (!available())
        return d;
    d.shift = store_.openShift();
    // Unpaid exits are gathered from this first day through today, whether or not a shift is open.
    const QDate first = firstWaitingDay(d.shift, today);
    if (d.shift) {
        d.payments = store_.paymentsOfShift(d.shift->id);
        d.moves = store_.cashMovesOf(d.shift->id);
        d.figures = ShiftFigures::of(*d.shift, d.payments, d.moves);
        // Maps each cancelled payment's id to the id of the payment that cancelled it; for
        // example, payment 12 cancelling payment 7 gives 7 → 12.
        for (const Payment& p : std::as_const(d.payments)) {
            if (p.cancels)
                d.cancelledBy.insert(*p.cancels, p.id);
        }
    }
    d.unpaid = store_.unpaidExits(first, today);
    return d;
}

void CashDesk::requireTables() const {
    if (!available())
        throw CashDeskError(
            QStringLiteral("База данных ещё не обновлена для кассы: перезапустите программу."));
}

Shift CashDesk::requireOpenShift() const {
    requireTables();
    const std::optional<Shift> open = store_.openShift();
    if (!open)
        throw noShiftOpen();
    return *open;
}

Shift CashDesk::openShift(const QString& cashier, const QString& cashTypedText) {
    requireTables();
    const Money cash = cashTyped(cashTypedText, QStringLiteral("Наличные в кассе"));
    const Shift s = store_.startShift(cashier, cash, clock_.now());
    Log::line(QStringLiteral("shift %1 opened by %2 with %3")
                  .arg(s.id)
                  .arg(s.cashier, s.cashAtOpen.toText(QLocale::c())));
    emit changed();
    return s;
}

Payment CashDesk::pay(qint64 visitId, PayMethod method) {
    requireTables();  // the open shift is the store's to check, in the payment's own transaction
    const Payment p = store_.payVisit(visitId, method, clock_.now());
    Log::line(QStringLiteral("payment %1: visit %2, %3 %4")
                  .arg(p.id)
                  .arg(p.visitId)
                  .arg(payMethodName(p.method), p.amount.toText(QLocale::c())));
    emit changed();
    emit paid(p);
    return p;
}

Payment CashDesk::cancel(qint64 paymentId, const QString& reason) {
    requireTables();
    const Payment c = store_.cancelPayment(paymentId, reason, clock_.now());
    Log::line(QStringLiteral("payment %1 cancelled by %2: %3").arg(paymentId).arg(c.id).arg(c.reason));
    emit changed();
    return c;
}

CashMove CashDesk::putIn(const QString& amountTyped, const QString& reason) {
    const Shift open = requireOpenShift();
    const CashMove m = store_.moveCash(open.id, cashTyped(amountTyped, QStringLiteral("Сумма внесения")),
                                       reason, clock_.now());
    Log::line(QStringLiteral("cash put in: %1 (%2)").arg(m.amount.toText(QLocale::c()), m.reason));
    emit changed();
    return m;
}

CashMove CashDesk::takeOut(const QString& amountTyped, const QString& reason) {
    const Shift open = requireOpenShift();
    const Money amount = cashTyped(amountTyped, QStringLiteral("Сумма изъятия"));
    // A withdrawal is kept as a negative move. Typing "500" stores −500, while the log shows 500.
    const CashMove m = store_.moveCash(open.id, Money() - amount, reason, clock_.now());
    Log::line(QStringLiteral("cash taken out: %1 (%2)").arg(amount.toText(QLocale::c()), m.reason));
    emit changed();
    return m;
}

ShiftReport CashDesk::reportOf(const Shift& shift) const {
    ShiftReport r;
    r.shift = shift;
    const QVector<Payment> payments = store_.paymentsOfShift(shift.id);
    r.moves = store_.cashMovesOf(shift.id);
    r.figures = ShiftFigures::of(shift, payments, r.moves);
    for (const Payment& p : payments) {
        if (p.cancels)
            r.cancelled.append(p);
    }
    // A shift that is still open is reported up to now.
    const QDateTime end = shift.closedAt.isValid() ? shift.closedAt : clock_.now();
    // The store is asked by whole days, so each row is then checked against the exact times. For a
    // shift from 22:00 on day 1 to 06:00 on day 2, exits before 22:00 on day 1 or after 06:00 on
    // day 2 are dropped.
    const auto within = [&](const QDate& day, const QTime& time) {
        const QDateTime at(day, time);
        return at >= shift.openedAt && at <= end;
    };
    for (const Visit& v : store_.visitsLeftBetween(shift.openedAt.date(), end.date())) {
        if (within(v.dateOut, v.timeOut))
            ++r.exitTickets;
    }
    for (const UnpaidExit& u : store_.unpaidExits(shift.openedAt.date(), end.date())) {
        if (within(u.dateOut, u.timeOut))
            r.unpaid.append(u);
    }
    // r.barriers turns true only when at least one opening or passage falls within the shift.
    // Staff openings are listed only when the board took them.
    if (store_.keepsBarriers()) {
        const auto during = [&](const QDateTime& at) { return at >= shift.openedAt && at <= end; };
        for (const BarrierOpening& o : store_.openingsBetween(shift.openedAt.date(), end.date())) {
            if (!during(o.openedAt))
                continue;
            r.barriers = true;
            if (o.cause == OpeningCause::Staff && o.ok)
                r.staffOpenings.append(o);
        }
        for (const Passage& p : store_.passagesBetween(shift.openedAt.date(), end.date())) {
            if (!during(p.passedAt))
                continue;
            r.barriers = true;
            if (p.withoutTicket())
                r.withoutTicket.append(p);
        }
    }
    return r;
}

ShiftClosing CashDesk::closeShift(const QString& countedTyped) {
    const Shift open = requireOpenShift();
    const Money counted = cashTyped(countedTyped, QStringLiteral("Пересчитанные наличные"));
    const Shift closed = store_.closeShift(open.id, counted, clock_.now());
    ShiftClosing c;
    // A missing expected amount counts as zero: with 5000 counted and none expected, the
    // difference is 5000.
    c.difference = counted - closed.cashExpected.value_or(Money());
    Log::line(QStringLiteral("shift %1 closed: expected %2, counted %3, difference %4")
                  .arg(closed.id)
                  .arg(closed.cashExpected.value_or(Money()).toText(QLocale::c()),
                       counted.toText(QLocale::c()), c.difference.toText(QLocale::c())));
    // changed is emitted before the report is built, so the console shows the closed shift even if
    // the report later fails.
    emit changed();
    // The shift stands closed from here on: a report that cannot be made or printed is said, and kept
    // as a file where it can be.
    try {
        c.report = reportOf(closed);
        const Layout layout = shiftReportLayout(c.report);
        if (settings_.printingEnabled() && printer_) {
            try {
                const PrintResult result = printer_->print(layout);
                c.onPaper = result.onPaper;
                c.file = result.file;
            } catch (const std::exception& e) {
                c.notPrinted = QString::fromUtf8(e.what());
                Log::line(QStringLiteral("shift report not printed: ") + c.notPrinted);
            }
        }
        // This also runs when printing is off, when there is no printer, or when printing threw.
        if (!c.onPaper && c.file.isEmpty()) {
            // Where tickets that did not come out are kept, beside them.
            const QString folder =
                printer_ && !printer_->keptFolder().isEmpty() ? printer_->keptFolder() : keptFormsFolder();
            PdfFolderOutput kept(folder, clock_);
            c.file = kept.print(layout).file;
        }
    } catch (const std::exception& e) {
        c.report.shift = closed;
        c.notPrinted = QString::fromUtf8(e.what());
        Log::line(QStringLiteral("shift report not made: ") + c.notPrinted);
    }
    // This is reached after every successful close. Errors from requireOpenShift, cashTyped or
    // closeShift propagate before any signal.
    emit shiftClosed(c);
    return c;
}

}  // namespace lavena
