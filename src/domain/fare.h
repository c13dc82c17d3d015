#pragma once

#include <QTime>
#include <cstdint>
#include <optional>

#include "domain/loyalty.h"
#include "domain/money.h"
#include "domain/records.h"

namespace lavena {

// The fare of one visit: which tariff it pays, and what it pays at the exit gate.

// The tariff a new visit is registered with: the current tariff of its post.
std::int32_t entryTariff(PostType post, std::int32_t operatorTariffId, std::int32_t selfServiceTariffId);

// The tariff a leaving visit pays: an operator-post visit the tariff it entered with, a self-service
// visit the current self-service tariff. Ids are 32-bit: a larger stored key keeps its low half.
std::int32_t exitTariff(const Visit& visit, std::int32_t selfServiceTariffId);

// The per-minute price of a tariff; 0 when there is no such tariff. Throws MoneyError when the
// stored price is not a number.
Money pricePerMinute(const std::optional<Tariff>& tariff);

struct ExitFare {
    int minutes = 0;             // whole minutes from entry to exit
    Money amount;                // what the customer pays
    int freeMinutes = 0;         // the free minutes in force, a bonus's minutes included
    std::optional<Bonus> bonus;  // the regular's bonus given to this visit
};

// Minutes between entry and exit at the price per minute, less the free minutes; never below 0.
// A bonus of minutes adds to the free minutes; a bonus of a percentage is taken off what remains,
// to whole kopecks.
ExitFare exitFare(const QTime& entry, const QTime& exit, Money price, int freeMinutes,
                  const std::optional<Bonus>& bonus = std::nullopt);

}  // namespace lavena
