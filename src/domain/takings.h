#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <functional>
#include <optional>

#include "domain/money.h"

namespace lavena {

// What a price that is not a number does to a sum of takings. Each place that sums takings names
// the policy it uses.
enum class PricePolicy {
    // The work tab and the period view: an empty price counts 0. A price that is not a number does
    // not stop the list from being shown; the first one is reported when the total is asked for,
    // so the list stands without a total.
    ListFirst,
    // The CSV report: every price must be a number, an empty one included; the first that is not
    // ends the sum at once.
    Strict,
};

// The takings of served visits: each visit's minutes times the per-minute price written into it at
// exit, so a tariff edited later never changes what was taken.
class Takings {
public:
    explicit Takings(PricePolicy policy, const QLocale& locale = QLocale());

    // Adds one visit and returns its sum (0 where the policy lets a price count nothing).
    // Strict: throws MoneyError at a price that is not a number.
    Money add(const QString& price, int minutes);
    Money add(const std::optional<QString>& price, int minutes) {
        return add(price.value_or(QString()), minutes);
    }

    // The sum of the visits added. ListFirst: throws MoneyError for the first price that was not a
    // number.
    Money total() const;

private:
    // A price text read as a number, once per distinct text: a year repeats a handful of prices.
    const std::optional<Money>& read(const QString& price);

    PricePolicy policy_;
    QLocale locale_;
    Money total_;
    QString badPrice_;  // the first price that was not a number (ListFirst)
    QHash<QString, std::optional<Money>> prices_;
};

// The period's visits by post, from the post texts as the period view shows them: "1" is the
// operator post, "0" the self-service posts; any other text counts in neither.
struct PostCounts {
    int operatorPost = 0;
    int selfService = 0;
};
PostCounts countPosts(int rows, const std::function<QString(int row)>& postText);

}  // namespace lavena
