/*
 * LoyaltyRule decides, from a phone's visit count in its window, whether a visit earns the bonus
 * and how many visits remain. Both answers depend on isValid, so a rule with figures out of range
 * gives no bonus and no countdown. The other functions turn bonuses and counts into the Russian
 * texts of the gates, map bonus kinds to their stored names, and take a percent bonus off an
 * amount, rounded to kopecks.
 */
#include "domain/loyalty.h"

namespace lavena {

std::optional<Bonus> LoyaltyRule::bonusFor(int count) const {
    // With every = 5, counts 5, 10 and 15 earn the bonus; 0, 4 and negative counts do not.
    if (!on || !isValid() || count <= 0 || count % every != 0)
        return std::nullopt;
    return bonus;
}

int LoyaltyRule::visitsToBonus(int settled) const {
    if (!isValid())
        return 0;
    // With every = 5, 4 settled visits give 1, so this 5th visit earns it; 7 give 3, the 10th. A
    // negative count is treated as 0 and gives every.
    return every - (std::max(settled, 0) % every);
}

bool LoyaltyRule::isValid() const {
    // The upper bound on the value depends on the kind: 1440 for minutes, 100 for percent.
    const int most = bonus.kind == BonusKind::Minutes ? kMaxMinutes : kMaxPercent;
    return every >= kMinEvery && every <= kMaxEvery && days >= kMinDays && days <= kMaxDays &&
           bonus.value >= 1 && bonus.value <= most;
}

namespace {

// A count with the Russian form of its word: one (1, 21, 101 …), few (2–4, 22–24 …), many (the rest,
// 11–14 among them).
QString counted(int n, const char* one, const char* few, const char* many) {
    const int last = n % 10, lastTwo = n % 100;
    const char* word = many;
    // 21 takes the one form, 11 and 12–14 the many form, 22 the few form.
    if (last == 1 && lastTwo != 11)
        word = one;
    else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        word = few;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

}  // namespace

QLatin1String bonusKindName(BonusKind kind) {
    return kind == BonusKind::Percent ? QLatin1String("percent") : QLatin1String("minutes");
}

std::optional<BonusKind> bonusKindNamed(QAnyStringView name) {
    for (const BonusKind kind : {BonusKind::Minutes, BonusKind::Percent}) {
        if (name == bonusKindName(kind))
            return kind;
    }
    return std::nullopt;
}

QString bonusText(const Bonus& bonus) {
    if (bonus.kind == BonusKind::Percent)
        return QStringLiteral("скидка %1 %").arg(bonus.value);
    return counted(bonus.value, "минута", "минуты", "минут") + QStringLiteral(" в подарок");
}

QString bonusGreeting(const Bonus& bonus, std::optional<int> count, int days) {
    const QString thanks = QStringLiteral("Спасибо, что вы с нами! ");
    if (!count)
        return thanks + bonusText(bonus);
    return thanks + QStringLiteral("Это ваш %1 визит за %2: %3")
                        .arg(ordinalText(*count), counted(days, "день", "дня", "дней"), bonusText(bonus));
}

QString visitsToBonusText(int visitsToBonus, const Bonus& bonus) {
    if (visitsToBonus <= 1)
        return QStringLiteral("Бонус при выезде: ") + bonusText(bonus);
    // This visit does not count among those still to come: 3 gives "До бонуса: 2 визита".
    return QStringLiteral("До бонуса: ") + visitsText(visitsToBonus - 1);
}

QString visitsText(int count) {
    return counted(count, "визит", "визита", "визитов");
}

QString ordinalText(int n) {
    return QStringLiteral("%1-й").arg(n);
}

Money percentOff(Money amount, int percent) {
    // In ten-thousandths: a kopeck is 100 of them. amount × (100 − p) / 100, to whole kopecks.
    const std::int64_t kept = amount.units() * (100 - percent);
    const std::int64_t perKopeck = 100 * 100;
    std::int64_t kopecks = kept / perKopeck;
    const std::int64_t rest = kept % perKopeck;
    // Integer division truncates toward zero and the remainder takes the sign of kept, so each
    // sign needs its own half test for rounding to go away from zero.
    if (rest * 2 >= perKopeck)
        ++kopecks;
    else if (rest * 2 <= -perKopeck)
        --kopecks;
    return Money::fromUnits(kopecks * 100);
}

}  // namespace lavena
