/*
 * Chooses the tariff a visit enters with and the one it pays on leaving, reads a tariff's
 * per-minute price, and computes the exit fare from minutes, free minutes and an optional bonus.
 */
#include "domain/fare.h"

#include "domain/texts.h"

namespace lavena {

std::int32_t entryTariff(PostType post, std::int32_t operatorTariffId, std::int32_t selfServiceTariffId) {
    return post == OperatorPost ? operatorTariffId : selfServiceTariffId;
}

std::int32_t exitTariff(const Visit& visit, std::int32_t selfServiceTariffId) {
    return visit.postType == OperatorPost ? static_cast<std::int32_t>(visit.tariffId) : selfServiceTariffId;
}

Money pricePerMinute(const std::optional<Tariff>& tariff) {
    return tariff ? Money::fromText(tariff->price) : Money();
}

ExitFare exitFare(const QTime& entry, const QTime& exit, Money price, int freeMinutes,
                  const std::optional<Bonus>& bonus) {
    ExitFare fare;
    fare.minutes = minutesBetween(entry, exit);
    fare.bonus = bonus;
    fare.freeMinutes = freeMinutes;
    if (bonus && bonus->kind == BonusKind::Minutes)
        fare.freeMinutes += bonus->value;
    // For example, 40 minutes with 10 free at 2 per minute cost 60.
    fare.amount = price * (std::int64_t(fare.minutes) - fare.freeMinutes);
    // The floor at zero comes before any percent bonus, so a percentage never applies to a
    // negative amount.
    if (fare.amount.isNegative())
        fare.amount = Money();
    if (bonus && bonus->kind == BonusKind::Percent)
        fare.amount = percentOff(fare.amount, bonus->value);
    return fare;
}

}  // namespace lavena
