/*
 * Tallies what visits paid and stores charges compactly for reports. PaidTotal counts visits and
 * the stored charges among them, sums their amounts and bonuses, merges partial tallies with +=,
 * and text qualifies the sum when some visits lack a charge. ChargeRows packs each charge into a
 * fixed row kept in rising visit-key order, which both lookups rely on: find searches the whole
 * list, and findFrom first walks forward from a cursor the caller keeps between calls. bonusValue
 * compares a charge with what the same minutes would have cost without its bonus.
 */
#include "domain/charges.h"

#include <algorithm>

#include "domain/fare.h"

namespace lavena {

void PaidTotal::add(const std::optional<Charge>& charge) {
    // Every call counts a visit, with or without a charge, while known and bonuses rise only with
    // a stored charge; text compares known with visits.
    ++visits;
    if (!charge)
        return;
    ++known;
    paid += charge->amount;
    if (charge->bonus)
        ++bonuses;
}

PaidTotal& PaidTotal::operator+=(const PaidTotal& other) {
    paid += other.paid;
    known += other.known;
    visits += other.visits;
    bonuses += other.bonuses;
    return *this;
}

QString PaidTotal::text(const QLocale& locale) const {
    const QString sum = paid.toText(locale);
    // When every counted visit has a stored charge, the plain sum is shown, e.g. "450".
    if (known == visits)
        return sum;
    // "из 1 визита", "из 21 визита", otherwise "из 4 визитов".
    const bool one = visits % 10 == 1 && visits % 100 != 11;
    return QStringLiteral("%1 (известно для %2 из %3 %4)")
        .arg(sum)
        .arg(known)
        .arg(visits)
        .arg(one ? QStringLiteral("визита") : QStringLiteral("визитов"));
}

QString PaidTotal::line(const QLocale& locale) const {
    return QStringLiteral("Оплачено по талонам: ") + text(locale);
}

void ChargeRows::append(const Charge& c) {
    Row r;
    r.visitId = c.visitId;
    r.amountUnits = c.amount.units();
    r.freeMinutes = c.freeMinutes;
    // kNoBonus marks a charge without a bonus; otherwise the enum's value is kept in one byte and
    // at turns it back into a BonusKind.
    r.bonusKind = c.bonus ? std::int8_t(c.bonus->kind) : kNoBonus;
    // Clamping keeps the narrowing cast from wrapping: a value of 40000 is stored, and read back
    // by at, as 32767.
    r.bonus = c.bonus ? std::int16_t(std::clamp(c.bonus->value, -32768, 32767)) : 0;
    rows_.append(r);
}

Charge ChargeRows::at(qsizetype i) const {
    const Row& r = rows_[i];
    Charge c;
    c.visitId = r.visitId;
    c.amount = Money::fromUnits(r.amountUnits);
    c.freeMinutes = r.freeMinutes;
    if (r.bonusKind != kNoBonus)
        c.bonus = Bonus{BonusKind(r.bonusKind), r.bonus};
    return c;
}

std::optional<Charge> ChargeRows::find(qint64 visitId) const {
    // The binary search needs the rising key order append requires; it yields the first row whose
    // key is not below visitId.
    const auto it = std::lower_bound(rows_.cbegin(), rows_.cend(), visitId,
                                     [](const Row& r, qint64 id) { return r.visitId < id; });
    if (it == rows_.cend() || it->visitId != visitId)
        return std::nullopt;
    return at(it - rows_.cbegin());
}

std::optional<Charge> ChargeRows::findFrom(qint64 visitId, qsizetype& next) const {
    // A few steps forward cover the visits without a charge between two that have one; anything
    // else is looked up.
    constexpr int kSteps = 8;
    qsizetype i = next;
    // Steps over at most kSteps rows whose keys are still below the one asked for.
    for (int step = 0; i < rows_.size() && rows_[i].visitId < visitId && step < kSteps; ++step)
        ++i;
    // Falls back to a full search when the walk ran off the end, used up its steps, or the cursor
    // already stood past the key. With keys 10, 20, 30, next at 2 and 15 asked, rows[1] is 20 ≥
    // 15, so the search gives 1, and 15 is not found.
    if (i >= rows_.size() || rows_[i].visitId < visitId || (i > 0 && rows_[i - 1].visitId >= visitId)) {
        i = std::lower_bound(rows_.cbegin(), rows_.cend(), visitId,
                             [](const Row& r, qint64 id) { return r.visitId < id; }) -
            rows_.cbegin();
    }
    // The cursor is kept even on a miss, at the first row whose key is not below the one asked.
    next = i;
    if (i == rows_.size() || rows_[i].visitId != visitId)
        return std::nullopt;
    return at(i);
}

Money bonusValue(const Charge& charge, int minutes, Money price) {
    if (!charge.bonus)
        return Money();
    // For a minutes bonus, the bonus minutes are taken out of the charge's free minutes. With 25
    // free minutes including a 10-minute bonus, 40 minutes at 2 cost 2 × (40 − 15) = 30 without
    // it; a paid amount of 20 gives a value of 10.
    const int freeWithout = charge.bonus->kind == BonusKind::Minutes
                                ? charge.freeMinutes - charge.bonus->value
                                : charge.freeMinutes;
    Money without = price * (std::int64_t(minutes) - freeWithout);  // as the fare counts it
    if (without.isNegative())
        without = Money();
    // Never negative, even when the charge exceeds the recomputed amount.
    return std::max(Money(), without - charge.amount);
}

}  // namespace lavena
