#include "domain/takings.h"

#include "domain/texts.h"

namespace lavena {

Takings::Takings(PricePolicy policy, const QLocale& locale) : policy_(policy), locale_(locale) {}

const Takings::Price& Takings::read(const QString& price) {
    // Neighbouring visits mostly share one price text, often the very same string: the last one is
    // compared before any hashing. It is held here, so an equal address is the same text.
    if (price.constData() == lastText_.constData() && price.size() == lastText_.size() && !lastText_.isNull())
        return lastPrice_;
    if (!lastText_.isNull() && price == lastText_) {
        lastText_ = price;
        return lastPrice_;
    }
    auto it = prices_.find(price);
    if (it == prices_.end()) {
        Price p;
        p.money = policy_.pointToo ? Money::parse(price, locale_) : Money::parseLocal(price, locale_);
        if (p.money && policy_.doublePrecision)
            p.number = Money::parseDouble(price, locale_);
        it = prices_.insert(price, p);
    }
    lastText_ = price;
    lastPrice_ = *it;
    return lastPrice_;
}

Money Takings::add(const QString& price, int minutes) {
    if (policy_.emptyCountsZero && price.isEmpty())
        return Money();
    const Price& perMinute = read(price);
    if (!perMinute.ok()) {
        if (policy_.stopAtBadPrice)
            throw Money::notANumber(price);
        if (badPrice_.isNull())
            badPrice_ = price;
        return Money();
    }
    const Money sum = perMinute.number ? Money::fromDouble(double(minutes) * *perMinute.number)
                                       : *perMinute.money * minutes;
    total_ += sum;
    return sum;
}

void Takings::addAll(const VisitRows& rows) {
    for (qsizetype i = 0; i < rows.size(); ++i)
        add(rows.price(i), rows.minutesSpent(i));
}

void Takings::add(const Takings& later) {
    total_ += later.total_;
    if (badPrice_.isNull())
        badPrice_ = later.badPrice_;
}

Money Takings::total() const {
    if (!badPrice_.isNull())
        throw Money::notANumber(badPrice_);
    return total_;
}

PostCounts countPosts(const VisitRows& rows) {
    PostCounts counts;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.postType(i) == OperatorPost)
            ++counts.operatorPost;
        else if (rows.postType(i) == SelfServicePost)
            ++counts.selfService;
    }
    return counts;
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
