// The cash desk's statements: shifts, payments and cash moves, on every engine alike.

#include <QSqlQuery>
#include <QVariant>

#include "domain/texts.h"
#include "store/engine.h"

namespace lavena {

namespace {

// Seven columns whose positions shiftAt reads by index, so a column added or moved here must move
// there too.
const QString kShiftColumns = QStringLiteral(
    "select _id, opened_at, closed_at, cashier, cash_at_open, cash_counted, cash_expected from tshift ");
// Eight columns that paymentAt reads by offset; paymentLines selects these same eight first and
// adds the visit's columns after them at 8 to 10.
const QString kPaymentColumns =
    QStringLiteral("select _id, visit_id, paid_at, amount, method, shift_id, cancels, reason from tpayment ");

// With a point, whatever the locale, as tcharge keeps amounts.
QString amountText(Money m) {
    // Every amount the desk writes (shifts, payments, cash moves) goes through here and is read
    // back with storedAmount.
    return m.toText(QLocale::c());
}

// An absent amount binds as a typed null string, so the column holds SQL NULL; amountOrNone reads
// that back as no amount.
QVariant optionalAmount(const std::optional<Money>& m) {
    return m ? QVariant(amountText(*m)) : QVariant(QMetaType(QMetaType::QString));
}

// The inverse of optionalAmount: NULL gives no amount, any other value is parsed from its text.
std::optional<Money> amountOrNone(const QVariant& v) {
    if (v.isNull())
        return std::nullopt;
    return storedAmount(v.toString().toUtf8());
}

// A NULL closed_at leaves closedAt at its default, which marks a shift still open; a NULL count or
// expected amount stays empty.
Shift shiftAt(const QSqlQuery& q) {
    Shift s;
    s.id = q.value(0).toLongLong();
    s.openedAt = momentFromIso(q.value(1).toString());
    if (!q.value(2).isNull())
        s.closedAt = momentFromIso(q.value(2).toString());
    s.cashier = q.value(3).toString();
    s.cashAtOpen = storedAmount(q.value(4).toString().toUtf8());
    s.cashCounted = amountOrNone(q.value(5));
    s.cashExpected = amountOrNone(q.value(6));
    return s;
}

// A payment from eight columns from `first` on, in the order of kPaymentColumns.
Payment paymentAt(const QSqlQuery& q, int first = 0) {
    // `first` lets a wider row, such as paymentLines', carry the payment anywhere in its columns.
    Payment p;
    p.id = q.value(first).toLongLong();
    p.visitId = q.value(first + 1).toLongLong();
    p.paidAt = momentFromIso(q.value(first + 2).toString());
    p.amount = storedAmount(q.value(first + 3).toString().toUtf8());
    // A means the program does not know is shown as none, never taken for cash.
    p.method = payMethodNamed(q.value(first + 4).toString()).value_or(PayMethod::None);
    // NULL shift or cancelled key leaves the field empty: a payment made outside a shift, or one
    // that cancels nothing.
    if (!q.value(first + 5).isNull())
        p.shiftId = q.value(first + 5).toLongLong();
    if (!q.value(first + 6).isNull())
        p.cancels = q.value(first + 6).toLongLong();
    p.reason = q.value(first + 7).toString();
    return p;
}

// Reads at most one row and finishes the query whether or not a row came, so a query that matches
// several rows gives only its first.
template <class Row, class Read>
std::optional<Row> firstRow(QSqlQuery& q, Read read) {
    std::optional<Row> row;
    if (q.next())
        row = read(q);
    q.finish();
    return row;
}

}  // namespace

// With more than one shift lacking closed_at, the one with the highest key is taken as the open
// one.
std::optional<Shift> SqlEngine::openShift() {
    return firstRow<Shift>(
        ready(kShiftColumns + QStringLiteral("where closed_at is null order by _id desc limit 1"), {}),
        shiftAt);
}

std::optional<Shift> SqlEngine::shift(qint64 id) {
    return firstRow<Shift>(ready(kShiftColumns + QStringLiteral("where _id=?"), {id}), shiftAt);
}

// Only the opening fields are written; the closing moment and amounts stay NULL until closeShift.
qint64 SqlEngine::insertShift(const Shift& s) {
    QSqlQuery& q =
        ready(QStringLiteral("insert into tshift (opened_at, cashier, cash_at_open) values (?,?,?)") +
                  returningKey(),
              {isoMoment(s.openedAt), boundText(s.cashier), amountText(s.cashAtOpen)});
    const qint64 id = insertedKey(q);
    q.finish();
    return id;
}

// The closed_at guard makes a second close, or a close of an unknown key, touch no row and return
// false, so of two desks closing one shift only the first succeeds.
bool SqlEngine::closeShift(const Shift& s) {
    QSqlQuery& q =
        ready(QStringLiteral("update tshift set closed_at=?, cash_counted=?, cash_expected=? "
                             "where _id=? and closed_at is null"),
              {isoMoment(s.closedAt), optionalAmount(s.cashCounted), optionalAmount(s.cashExpected), s.id});
    const bool closed = q.numRowsAffected() == 1;
    q.finish();
    return closed;
}

// Overlap test: a shift counts when it opened by the end of the last day and was not closed before
// the start of the first. Example: opened on the 3rd, closed on the 5th, asked for the 4th to the
// 4th, it is included; a still-open shift is included once opened.
QVector<Shift> SqlEngine::shiftsBetween(const QDate& first, const QDate& last) {
    return allRows<Shift>(
        ready(kShiftColumns + QStringLiteral("where opened_at <= ? and (closed_at is null or "
                                             "closed_at >= ?) order by _id"),
              {dayEnd(last), dayStart(first)}),
        shiftAt);
}

// Filters on the shift only, so cancellations booked in that shift come back beside the payments
// they undo.
QVector<Payment> SqlEngine::paymentsOfShift(qint64 shiftId) {
    return allRows<Payment>(
        ready(kPaymentColumns + QStringLiteral("where shift_id=? order by _id"), {shiftId}),
        [](const QSqlQuery& q) { return paymentAt(q); });
}

QVector<CashMove> SqlEngine::cashMovesOf(qint64 shiftId) {
    return allRows<CashMove>(ready(QStringLiteral("select _id, shift_id, moved_at, amount, reason from "
                                                  "tcashmove where shift_id=? order by _id"),
                                   {shiftId}),
                             [](const QSqlQuery& q) {
                                 // The aggregate takes its fields in the select's order: key,
                                 // shift, moment, amount, reason.
                                 return CashMove{q.value(0).toLongLong(), q.value(1).toLongLong(),
                                                 momentFromIso(q.value(2).toString()),
                                                 storedAmount(q.value(3).toString().toUtf8()),
                                                 q.value(4).toString()};
                             });
}

// An empty reason binds as a null string, so the column holds NULL rather than an empty text.
qint64 SqlEngine::insertPayment(const Payment& p) {
    QSqlQuery& q =
        ready(QStringLiteral("insert into tpayment (visit_id, paid_at, amount, method, shift_id, cancels, "
                             "reason) values (?,?,?,?,?,?,?)") +
                  returningKey(),
              {p.visitId, isoMoment(p.paidAt), amountText(p.amount), payMethodName(p.method),
               nullable(p.shiftId), nullable(p.cancels),
               p.reason.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(p.reason)});
    const qint64 id = insertedKey(q);
    q.finish();
    return id;
}

qint64 SqlEngine::insertCashMove(const CashMove& m) {
    QSqlQuery& q =
        ready(QStringLiteral("insert into tcashmove (shift_id, moved_at, amount, reason) values (?,?,?,?)") +
                  returningKey(),
              {m.shiftId, isoMoment(m.movedAt), amountText(m.amount), boundText(m.reason)});
    const qint64 id = insertedKey(q);
    q.finish();
    return id;
}

std::optional<Payment> SqlEngine::payment(qint64 id) {
    return firstRow<Payment>(ready(kPaymentColumns + QStringLiteral("where _id=?"), {id}),
                             [](const QSqlQuery& q) { return paymentAt(q); });
}

// A payment stands when it cancels nothing and nothing cancels it; with several such, the newest
// key is returned.
std::optional<Payment> SqlEngine::standingPaymentOf(qint64 visitId) {
    return firstRow<Payment>(
        ready(kPaymentColumns +
                  QStringLiteral("p where p.visit_id=? and p.cancels is null and not exists "
                                 "(select 1 from tpayment x where x.cancels=p._id) order by p._id desc"),
              {visitId}),
        [](const QSqlQuery& q) { return paymentAt(q); });
}

// One round trip of three scalar subqueries, each NULL when nothing matches, so any field can come
// back empty independently of the others.
SqlEngine::PaymentCheck SqlEngine::paymentCheck(qint64 visitId) {
    QSqlQuery& q =
        ready(QStringLiteral(
                  "select (select _id from tshift where closed_at is null order by _id desc limit 1), "
                  "(select p._id from tpayment p where p.visit_id=? and p.cancels is null and not exists "
                  "(select 1 from tpayment x where x.cancels=p._id) order by p._id desc limit 1), "
                  "(select amount from tcharge where visit_id=?)"),
              {visitId, visitId});
    PaymentCheck c;
    if (q.next()) {
        if (!q.value(0).isNull())
            c.openShift = q.value(0).toLongLong();
        if (!q.value(1).isNull())
            c.standingPayment = q.value(1).toLongLong();
        c.charged = amountOrNone(q.value(2));
    }
    q.finish();
    return c;
}

// Check and insert run in one transaction under the named hold "shift", so two desks paying the
// same visit cannot both see it unpaid. The amount is the visit's charge, never the caller's: with
// a charge of 350.00 and open shift 12, the payment is 350.00 in shift 12.
std::optional<Payment> SqlEngine::payIfAllowed(qint64 visitId, PayMethod method, const QDateTime& at) {
    std::optional<Payment> paid;
    inTransaction([&]() {
        hold(QStringLiteral("shift"));
        const PaymentCheck check = paymentCheck(visitId);
        // No open shift, a standing payment, no charge, or a charge of zero or less: nothing is
        // written and the result stays empty.
        if (!check.openShift || check.standingPayment || !check.charged || *check.charged <= Money())
            return;
        Payment p;
        p.visitId = visitId;
        p.paidAt = at;
        p.amount = *check.charged;
        p.method = method;
        p.shiftId = check.openShift;
        p.id = insertPayment(p);
        paid = p;
    });
    return paid;
}

// With several rows cancelling the same payment, the lowest key is returned.
std::optional<Payment> SqlEngine::cancellationOf(qint64 paymentId) {
    return firstRow<Payment>(
        ready(kPaymentColumns + QStringLiteral("where cancels=? order by _id"), {paymentId}),
        [](const QSqlQuery& q) { return paymentAt(q); });
}

// Waiting tickets: a charge, and no payment that no cancellation undoes.
const QString SqlEngine::kUnpaidExits = QStringLiteral(
    "select q._id, q.fdate_out, q.ftime_out, q.fposttype, q.fphonenumber, c.amount "
    "from tqueue q join tcharge c on c.visit_id=q._id "
    "where q.fdate_out between ? and ? and not exists (select 1 from tpayment p where "
    "p.visit_id=q._id and p.cancels is null and not exists "
    "(select 1 from tpayment x where x.cancels=p._id)) "
    "order by q.fdate_out desc, q.ftime_out desc, q._id desc");

// Exit dates bind through sqlDate, as tqueue keeps them as date text, and rows come newest exit
// first.
QVector<UnpaidExit> SqlEngine::unpaidExits(const QDate& first, const QDate& last) {
    // The charge's amount is text: a ticket of zero (or one written as "0.00") is left out after
    // reading, by its value.
    QSqlQuery& q = ready(kUnpaidExits, {sqlDate(first), sqlDate(last)});
    QVector<UnpaidExit> rows;
    while (q.next()) {
        const Money amount = storedAmount(q.value(5).toString().toUtf8());
        if (amount <= Money())
            continue;
        rows.append({q.value(0).toLongLong(), parseSqlDate(q.value(1).toString()),
                     parseSqlTime(q.value(2).toString()), q.value(3).toInt(), q.value(4).toString(), amount});
    }
    q.finish();
    return rows;
}

// The left join keeps a payment whose visit row is missing; its visit columns are then NULL.
QVector<PaymentLine> SqlEngine::paymentLines(const QDate& first, const QDate& last) {
    return allRows<PaymentLine>(
        ready(QStringLiteral(
                  "select p._id, p.visit_id, p.paid_at, p.amount, p.method, p.shift_id, p.cancels, "
                  "p.reason, q.fdate_out, q.ftime_out, q.fphonenumber from tpayment p "
                  "left join tqueue q on q._id=p.visit_id where p.paid_at between ? and ? order by p._id"),
              {dayStart(first), dayEnd(last)}),
        [](const QSqlQuery& q) {
            // Columns 0 to 7 are the payment; 8 to 10 are the visit's exit date, exit time and
            // phone number.
            return PaymentLine{paymentAt(q), parseSqlDate(q.value(8).toString()),
                               parseSqlTime(q.value(9).toString()), q.value(10).toString()};
        });
}

}  // namespace lavena
