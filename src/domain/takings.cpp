#include "domain/takings.h"

namespace lavena {

Takings::Takings(PricePolicy policy, const QLocale& locale) : policy_(policy), locale_(locale) {}

const std::optional<Money>& Takings::read(const QString& price) {
    auto it = prices_.find(price);
    if (it == prices_.end())
        it = prices_.insert(price, Money::parse(price, locale_));
    return *it;
}

Money Takings::add(const QString& price, int minutes) {
    if (policy_ == PricePolicy::ListFirst && price.isEmpty())
        return Money();
    const std::optional<Money>& perMinute = read(price);
    if (!perMinute) {
        if (policy_ == PricePolicy::Strict)
            Money::fromText(price, locale_);  // throws with the message that quotes the price
        if (badPrice_.isNull())
            badPrice_ = price;
        return Money();
    }
    const Money sum = *perMinute * minutes;
    total_ += sum;
    return sum;
}

Money Takings::total() const {
    if (!badPrice_.isNull())
        Money::fromText(badPrice_, locale_);  // reports the price that cannot be counted
    return total_;
}

PostCounts countPosts(int rows, const std::function<QString(int row)>& postText) {
    PostCounts counts;
    for (int row = 0; row < rows; ++row) {
        const QString post = postText(row);
        if (post == QLatin1String("1"))
            ++counts.operatorPost;
        if (post == QLatin1String("0"))
            ++counts.selfService;
    }
    return counts;
}

}  // namespace lavena
