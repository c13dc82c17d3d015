#include "domain/visitrows.h"

#include "domain/texts.h"

#include <algorithm>
#include <stdexcept>

namespace lavena {

std::int32_t VisitRows::dayOf(const QDate& d) {
    return d.isValid() ? static_cast<std::int32_t>(d.toJulianDay()) : kNone;
}

std::uint32_t VisitRows::secondOf(const QTime& t) {
    return t.isValid() ? std::uint32_t(t.msecsSinceStartOfDay() / 1000) : kNoTime;
}

QDate VisitRows::dateOf(std::int32_t day) {
    return day == kNone ? QDate() : QDate::fromJulianDay(day);
}

QTime VisitRows::timeOf(std::uint32_t second) {
    return second == kNoTime ? QTime() : QTime::fromMSecsSinceStartOfDay(int(second) * 1000);
}

std::int32_t VisitRows::priceIndex(QByteArrayView utf8) {
    // A list repeats a handful of prices, mostly the one before.
    if (lastPrice_ != kNone && QByteArrayView(priceBytes_[lastPrice_]) == utf8)
        return lastPrice_;
    lastPrice_ = lookUpPrice(utf8);
    return lastPrice_;
}

std::int32_t VisitRows::lookUpPrice(QByteArrayView utf8) {
    const QByteArray key = utf8.toByteArray();
    auto it = priceIndex_.constFind(key);
    if (it != priceIndex_.constEnd())
        return *it;
    prices_.append(QString::fromUtf8(utf8));
    priceBytes_.append(key);
    if (prices_.last().isNull())
        prices_.last() = QStringLiteral("");  // an empty price is not a null one
    return *priceIndex_.insert(key, std::int32_t(prices_.size() - 1));
}

std::uint32_t VisitRows::sharedIndex(const Shared& s) {
    if (lastShared_ < std::uint32_t(shared_.size()) && shared_[lastShared_] == s)
        return lastShared_;
    auto it = sharedIndex_.constFind(s);
    if (it == sharedIndex_.constEnd()) {
        if (shared_.size() >= (qsizetype(1) << 30))
            throw std::length_error("too many different visits in one list");
        shared_.append(s);
        it = sharedIndex_.insert(s, std::uint32_t(shared_.size() - 1));
    }
    lastShared_ = *it;
    return lastShared_;
}

std::uint64_t VisitRows::packPhone(QByteArrayView utf8) {
    if (utf8.size() <= kMaxPackedDigits) {
        std::uint64_t number = 0;
        bool digits = true;
        for (const char c : utf8) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            number = number * 10 + std::uint64_t(c - '0');
        }
        if (digits)
            return (std::uint64_t(utf8.size()) << kCountShift) | number;
    }
    // Forgotten numbers share one marker and come in long runs: a run keeps the text once.
    if (otherPhones_.isEmpty() || otherPhones_.last() != utf8)
        otherPhones_.append(utf8.toByteArray());
    return (kOtherPhone << kCountShift) | std::uint64_t(otherPhones_.size() - 1);
}

void VisitRows::append(qint64 id, Shared s, std::uint32_t timeIn, std::uint32_t timeOut,
                       QByteArrayView phoneUtf8) {
    s.idHigh = id >> kIdLowBits;  // arithmetic: a negative key comes back whole too
    Row r;
    r.phone = packPhone(phoneUtf8);
    r.idLow = std::uint64_t(id) & ((std::uint64_t(1) << kIdLowBits) - 1);
    r.timeIn = timeIn;
    r.timeOut = timeOut;
    r.shared = sharedIndex(s);
    rows_.append(r);
}

void VisitRows::append(qint64 id, QByteArrayView dateIn, QByteArrayView timeIn, QByteArrayView dateOut,
                       QByteArrayView timeOut, QByteArrayView phoneUtf8, int postType, qint64 tariffId,
                       std::optional<QByteArrayView> priceUtf8) {
    const Shared s{.idHigh = 0,
                   .dateIn = dayOf(parseSqlDate(dateIn.data(), dateIn.size())),
                   .dateOut = dayOf(parseSqlDate(dateOut.data(), dateOut.size())),
                   .tariffId = tariffId,
                   .postType = postType,
                   .price = priceUtf8 ? priceIndex(*priceUtf8) : kNone};
    append(id, s, secondOf(parseSqlTime(timeIn.data(), timeIn.size())),
           secondOf(parseSqlTime(timeOut.data(), timeOut.size())), phoneUtf8);
}

void VisitRows::append(const Visit& v) {
    const Shared s{.idHigh = 0,
                   .dateIn = dayOf(v.dateIn),
                   .dateOut = dayOf(v.dateOut),
                   .tariffId = v.tariffId,
                   .postType = v.postType,
                   .price = v.price ? priceIndex(v.price->toUtf8()) : kNone};
    append(v.id, s, secondOf(v.timeIn), secondOf(v.timeOut), v.phone.toUtf8());
}

qsizetype VisitRows::insertionPoint(qint64 id) const {
    return std::upper_bound(rows_.begin(), rows_.end(), id,
                            [this](qint64 key, const Row& r) { return key < idOf(r); }) -
           rows_.begin();
}

void VisitRows::insertByKey(const Visit& v) {
    const qsizetype pos = insertionPoint(v.id);
    append(v);
    if (pos != rows_.size() - 1) {
        const Row r = rows_.takeLast();
        rows_.insert(pos, r);
    }
}

qsizetype VisitRows::indexOfKey(qint64 id) const {
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), id,
                                     [this](const Row& r, qint64 key) { return idOf(r) < key; });
    return at != rows_.end() && idOf(*at) == id ? at - rows_.begin() : -1;
}

void VisitRows::appendPhoneUtf8(qsizetype i, QByteArray& out) const {
    char digits[16];
    out += phoneUtf8(i, digits);
}

QByteArrayView VisitRows::phoneUtf8(qsizetype i, char* digits) const {
    static_assert(kMaxPackedDigits <= 16);
    const std::uint64_t phone = rows_[i].phone;
    const std::uint64_t count = phone >> kCountShift;
    if (count == kOtherPhone)
        return otherPhones_[qsizetype(phone & kNumberMask)];
    std::uint64_t number = phone & kNumberMask;
    for (std::uint64_t d = count; d > 0; --d) {
        digits[d - 1] = char('0' + number % 10);
        number /= 10;
    }
    return QByteArrayView(digits, qsizetype(count));
}

QString VisitRows::phone(qsizetype i) const {
    QByteArray utf8;
    appendPhoneUtf8(i, utf8);
    QString text = QString::fromUtf8(utf8);
    if (text.isNull())
        text = QStringLiteral("");  // a phone is always a text, if an empty one
    return text;
}

const QString& VisitRows::price(qsizetype i) const {
    static const QString none;
    const std::int32_t p = shared(i).price;
    return p == kNone ? none : prices_[p];
}

const QByteArray& VisitRows::priceUtf8(qsizetype i) const {
    static const QByteArray none;
    const std::int32_t p = shared(i).price;
    return p == kNone ? none : priceBytes_[p];
}

Visit VisitRows::at(qsizetype i) const {
    const Row& r = rows_[i];
    const Shared& s = shared_[r.shared];
    Visit v;
    v.id = idOf(r);
    v.dateIn = dateOf(s.dateIn);
    v.timeIn = timeOf(r.timeIn);
    v.dateOut = dateOf(s.dateOut);
    v.timeOut = timeOf(r.timeOut);
    v.phone = phone(i);
    v.postType = s.postType;
    v.tariffId = s.tariffId;
    if (s.price != kNone)
        v.price = prices_[s.price];
    return v;
}

}  // namespace lavena
