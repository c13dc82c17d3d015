/*
 * Gives pay methods their stored names and Russian texts, words and formats for the cash desk, and
 * the totals of one shift. ShiftFigures::of first counts the original payments by method, then
 * adds the cancellations and the cash moves, and from these works out the cash the drawer should
 * hold. cashTyped checks amounts staff type, refusing each bad one with a CashDeskError. The ISO
 * helpers write and read the moments the cash tables keep.
 */
#include "domain/cashdesk.h"

#include <QHash>

namespace lavena {

// None, and any value outside the enumerators, give "none".
QString payMethodName(PayMethod method) {
    switch (method) {
        case PayMethod::Cash:
            return QStringLiteral("cash");
        case PayMethod::Card:
            return QStringLiteral("card");
        case PayMethod::None:
            break;
    }
    return QStringLiteral("none");
}

std::optional<PayMethod> payMethodNamed(const QString& name) {
    // Goes through payMethodName, so each name is spelled in one place. The match is
    // case-sensitive.
    for (PayMethod m : {PayMethod::Cash, PayMethod::Card, PayMethod::None}) {
        if (payMethodName(m) == name)
            return m;
    }
    return std::nullopt;
}

QString payMethodText(PayMethod method) {
    switch (method) {
        case PayMethod::Cash:
            return QStringLiteral("Наличными");
        case PayMethod::Card:
            return QStringLiteral("Картой");
        case PayMethod::None:
            break;
    }
    return QStringLiteral("Без оплаты");
}

CashDeskError noShiftOpen() {
    return CashDeskError(
        QStringLiteral("Откройте смену: оплата и движение наличных записываются только в открытую смену."));
}

QString roublesText(Money amount) {
    return amount.toText() + QStringLiteral(" руб.");
}

ShiftFigures ShiftFigures::of(const Shift& shift, const QVector<Payment>& payments,
                              const QVector<CashMove>& moves) {
    ShiftFigures f;
    QHash<qint64, PayMethod> methods;
    // First pass: original payments only, each counted under its own method.
    for (const Payment& p : payments) {
        if (p.cancels)
            continue;
        methods.insert(p.id, p.method);
        switch (p.method) {
            case PayMethod::Cash:
                f.cash.add(p.amount);
                break;
            case PayMethod::Card:
                f.card.add(p.amount);
                break;
            case PayMethod::None:
                f.none.add(p.amount);
                break;
        }
    }
    // Second pass: a cancellation stores its amount negated, so it is negated back. A 500 cash
    // payment with its −500 cancellation gives cash.sum 500, cancelled.sum 500 and cashCancelled
    // 500, so cashTaken() is 0.
    for (const Payment& p : payments) {
        if (!p.cancels)
            continue;
        // Stored negated: the count shows what was given back.
        const Money back = Money() - p.amount;
        f.cancelled.add(back);
        if (p.method == PayMethod::Cash)
            f.cashCancelled += back;
    }
    // The sign chooses the side; a zero move counts as put in.
    for (const CashMove& m : moves) {
        if (m.amount.isNegative())
            f.takenOut += Money() - m.amount;
        else
            f.putIn += m.amount;
    }
    // Example: opened with 2000, cash payments 1500, 500 of them cancelled, 1000 put in and 300
    // taken out give 2000 + 1000 + 1000 − 300 = 3700. Tickets of zero do not change it.
    f.expectedCash = shift.cashAtOpen + f.cashTaken() + f.putIn - f.takenOut;
    return f;
}

Money cashTyped(const QString& text, const QString& what) {
    const std::optional<Money> m = Money::parse(text);
    const auto refuse = [&]() {
        return CashDeskError(QStringLiteral("%1: «%2» — не сумма в рублях (например 1500 или 1500,50)")
                                 .arg(what, text.trimmed()));
    };
    // Checked in order: not a sum, finer than a kopeck, negative, above a million. The first
    // failure throws.
    if (!m)
        throw refuse();
    // Kopecks at most: a drawer holds no fractions of a kopeck.
    if (m->units() % (Money::kScale / 100) != 0)
        throw refuse();
    if (m->isNegative())
        throw CashDeskError(QStringLiteral("%1 не может быть меньше нуля").arg(what));
    // Exactly one million roubles is still accepted.
    if (*m > Money::whole(1000000))
        throw CashDeskError(
            QStringLiteral("%1: %2 — больше миллиона рублей, проверьте сумму").arg(what, text.trimmed()));
    return *m;
}

QString isoMoment(const QDateTime& moment) {
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QDateTime momentFromIso(const QString& text) {
    // Text not in exactly this format gives an invalid QDateTime.
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString phoneTail(const QString& phone) {
    // A phone shorter than four characters is returned whole. The characters are not checked to be
    // digits.
    return phone.right(4);
}

}  // namespace lavena
