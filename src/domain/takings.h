#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <functional>
#include <optional>

#include "domain/money.h"
#include "domain/visitrows.h"

namespace lavena {

// How a place that sums takings reads the prices stored in the visits. Each place names its own.
struct PricePolicy {
    // An empty price counts 0; otherwise it is a price that is not a number like any other.
    bool emptyCountsZero = true;
    // A point is read as the decimal separator besides the locale's own.
    bool pointToo = true;
    // The first price that is not a number ends the sum at once. Otherwise the list is still shown
    // and that price is reported when the total is asked for, so the list stands without a total.
    bool stopAtBadPrice = false;
    // minutes × price in double precision, rounded to Money once; otherwise the price is rounded to
    // Money's four decimals first and the product is exact.
    bool doublePrecision = false;

    // The work tab's cash total.
    static constexpr PricePolicy workTab() { return {true, true, false, false}; }
    // The period view's total: a price written with the system's decimal separator, nothing else.
    static constexpr PricePolicy periodView() { return {true, false, false, false}; }
    // The CSV report's sums: every line needs a price, and a line that has none ends its section.
    static constexpr PricePolicy csvReport() { return {false, true, true, true}; }
};

// The takings of served visits: each visit's minutes times the per-minute price written into it at
// exit, so a tariff edited later never changes what was taken.
class Takings {
public:
    explicit Takings(PricePolicy policy, const QLocale& locale = QLocale());

    // Adds one visit and returns its sum (0 where the policy lets a price count nothing). Throws
    // MoneyError at a price that is not a number when the policy stops there.
    Money add(const QString& price, int minutes);
    // Adds every visit of a list: minutes from its entry to its exit time, at its stored price.
    void addAll(const VisitRows& rows);
    // Adds what another sum of the same policy added: the visits after this one's, summed apart.
    void add(const Takings& later);
    Money add(const std::optional<QString>& price, int minutes) {
        return add(price.value_or(QString()), minutes);
    }

    // The sum of the visits added. Throws MoneyError for the first price that was not a number
    // when the policy reports it after the list.
    Money total() const;
    // Whether a price was not a number (and total() throws).
    bool hasBadPrice() const { return !badPrice_.isNull(); }
    // The first price that was not a number; null text when none was.
    const QString& badPrice() const { return badPrice_; }
    const QLocale& locale() const { return locale_; }

private:
    struct Price {
        std::optional<Money> money;    // rounded to four decimals
        std::optional<double> number;  // as written, for double precision
        bool ok() const { return money.has_value(); }
    };
    // A price text read once per distinct text: a year repeats a handful of prices.
    const Price& read(const QString& price);

    PricePolicy policy_;
    QLocale locale_;
    Money total_;
    QString badPrice_;  // the first price that was not a number
    QHash<QString, Price> prices_;
    // The price texts read last, and what they read.
    struct Recent {
        QString text;
        Price price;
    };
    Recent recent_[2];
};

// The period's visits by post, from the post texts as the period view shows them: "1" is the
// operator post, "0" the self-service posts; any other text counts in neither.
struct PostCounts {
    int operatorPost = 0;
    int selfService = 0;
    PostCounts& operator+=(const PostCounts& o) {
        operatorPost += o.operatorPost;
        selfService += o.selfService;
        return *this;
    }
};
PostCounts countPosts(int rows, const std::function<QString(int row)>& postText);
// The same from the visits' own post types.
PostCounts countPosts(const VisitRows& rows);

}  // namespace lavena
