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

ExitFare exitFare(const QTime& entry, const QTime& exit, Money price, int freeMinutes) {
    ExitFare fare;
    fare.minutes = minutesBetween(entry, exit);
    fare.amount = price * (fare.minutes - freeMinutes);
    if (fare.amount.isNegative())
        fare.amount = Money();
    return fare;
}

}  // namespace lavena
