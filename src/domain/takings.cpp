/*
 * Sums takings visit by visit. add reads each price text through read, which parses each distinct
 * text once into prices_ and keeps the last two in recent_, then multiplies by the minutes as the
 * policy says. A price that is not a number either throws at once or is kept so that total throws
 * later. Sums of consecutive parts of a list are joined with add(const Takings&). countPosts
 * counts visits by post, from stored types or from shown texts.
 */
#include "domain/takings.h"

#include "domain/texts.h"

namespace lavena {

Takings::Takings(PricePolicy policy, const QLocale& locale) : policy_(policy), locale_(locale) {}

const Takings::Price& Takings::read(const QString& price) {
    // Neighbouring visits mostly share one of two price texts (the operator post's visits come
    // between the self-service ones), often the very same strings: the last two are compared before
    // any hashing. They are held here, so an equal address is the same text.
    for (Recent& r : recent_) {
        // Same address and same size means this is a text already held in recent_, so no
        // characters need comparing.
        if (!r.text.isNull() && price.constData() == r.text.constData() && price.size() == r.text.size()) {
            std::swap(r, recent_[0]);
            return recent_[0].price;
        }
    }
    for (Recent& r : recent_) {
        if (!r.text.isNull() && price == r.text) {
            // Taking the caller's copy lets the next call with that very string match on its
            // address in the first loop.
            r.text = price;
            std::swap(r, recent_[0]);
            return recent_[0].price;
        }
    }
    auto it = prices_.find(price);
    if (it == prices_.end()) {
        Price p;
        p.money = policy_.pointToo ? Money::parse(price, locale_) : Money::parseLocal(price, locale_);
        if (p.money && policy_.doublePrecision)
            p.number = Money::parseDouble(price, locale_);
        it = prices_.insert(price, p);
    }
    // The returned reference lives in recent_[0] and holds only until the next read moves it.
    recent_[1] = std::move(recent_[0]);
    recent_[0] = {price, *it};
    return recent_[0].price;
}

Money Takings::add(const QString& price, int minutes) {
    // A null price, as a visit without a stored price reads, is empty too, so it also counts 0
    // here.
    if (policy_.emptyCountsZero && price.isEmpty())
        return Money();
    const Price& perMinute = read(price);
    if (!perMinute.ok()) {
        if (policy_.stopAtBadPrice)
            throw Money::notANumber(price);
        // Only the first bad text is kept; later ones still add 0 and leave it as it is.
        if (badPrice_.isNull())
            badPrice_ = price;
        return Money();
    }
    // Under doublePrecision, 7 minutes at a number of 1.15 give fromDouble(8.05), rounded once;
    // otherwise the four-decimal Money is multiplied exactly.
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
    // This sum's own bad price stays first, so the parts must be joined in visit order for
    // badPrice to name the earliest one.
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
