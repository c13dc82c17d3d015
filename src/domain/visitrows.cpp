#include "domain/visitrows.h"

#include "domain/texts.h"

#include <algorithm>

namespace lavena {

std::int32_t VisitRows::dayOf(const QDate& d) {
    return d.isValid() ? static_cast<std::int32_t>(d.toJulianDay()) : kNone;
}

std::int32_t VisitRows::secondOf(const QTime& t) {
    return t.isValid() ? t.msecsSinceStartOfDay() / 1000 : kNone;
}

QDate VisitRows::dateOf(std::int32_t day) {
    return day == kNone ? QDate() : QDate::fromJulianDay(day);
}

QTime VisitRows::timeOf(std::int32_t second) {
    return second == kNone ? QTime() : QTime::fromMSecsSinceStartOfDay(second * 1000);
}

std::int32_t VisitRows::priceIndex(QByteArrayView utf8) {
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

void VisitRows::append(qint64 id, QByteArrayView dateIn, QByteArrayView timeIn, QByteArrayView dateOut,
                       QByteArrayView timeOut, QByteArrayView phoneUtf8, int postType, qint64 tariffId,
                       std::optional<QByteArrayView> priceUtf8) {
    Row r;
    r.id = id;
    r.tariffId = tariffId;
    r.dateIn = dayOf(parseSqlDate(dateIn.data(), dateIn.size()));
    r.dateOut = dayOf(parseSqlDate(dateOut.data(), dateOut.size()));
    r.timeIn = secondOf(parseSqlTime(timeIn.data(), timeIn.size()));
    r.timeOut = secondOf(parseSqlTime(timeOut.data(), timeOut.size()));
    r.phoneAt = static_cast<std::uint32_t>(phones_.size());
    r.phoneSize = static_cast<std::uint32_t>(phoneUtf8.size());
    phones_.append(phoneUtf8.data(), phoneUtf8.size());
    r.postType = postType;
    r.price = priceUtf8 ? priceIndex(*priceUtf8) : kNone;
    rows_.append(r);
}

void VisitRows::append(const Visit& v) {
    const QByteArray phone = v.phone.toUtf8();
    const QByteArray price = v.price ? v.price->toUtf8() : QByteArray();
    Row r;
    r.id = v.id;
    r.tariffId = v.tariffId;
    r.dateIn = dayOf(v.dateIn);
    r.dateOut = dayOf(v.dateOut);
    r.timeIn = secondOf(v.timeIn);
    r.timeOut = secondOf(v.timeOut);
    r.phoneAt = static_cast<std::uint32_t>(phones_.size());
    r.phoneSize = static_cast<std::uint32_t>(phone.size());
    phones_.append(phone);
    r.postType = v.postType;
    r.price = v.price ? priceIndex(price) : kNone;
    rows_.append(r);
}

void VisitRows::insertByKey(const Visit& v) {
    const auto at =
        std::upper_bound(rows_.begin(), rows_.end(), v.id, [](qint64 id, const Row& r) { return id < r.id; });
    const qsizetype pos = at - rows_.begin();
    append(v);
    if (pos != rows_.size() - 1) {
        const Row r = rows_.takeLast();
        rows_.insert(pos, r);
    }
}

qsizetype VisitRows::indexOfKey(qint64 id) const {
    const auto at =
        std::lower_bound(rows_.begin(), rows_.end(), id, [](const Row& r, qint64 key) { return r.id < key; });
    return at != rows_.end() && at->id == id ? at - rows_.begin() : -1;
}

QString VisitRows::phone(qsizetype i) const {
    const Row& r = rows_[i];
    return QString::fromUtf8(phones_.constData() + r.phoneAt, r.phoneSize);
}

const QString& VisitRows::price(qsizetype i) const {
    static const QString none;
    const std::int32_t p = rows_[i].price;
    return p == kNone ? none : prices_[p];
}

const QByteArray& VisitRows::priceUtf8(qsizetype i) const {
    static const QByteArray none;
    const std::int32_t p = rows_[i].price;
    return p == kNone ? none : priceBytes_[p];
}

Visit VisitRows::at(qsizetype i) const {
    const Row& r = rows_[i];
    Visit v;
    v.id = r.id;
    v.dateIn = dateOf(r.dateIn);
    v.timeIn = timeOf(r.timeIn);
    v.dateOut = dateOf(r.dateOut);
    v.timeOut = timeOf(r.timeOut);
    v.phone = phone(i);
    v.postType = r.postType;
    v.tariffId = r.tariffId;
    if (r.price != kNone)
        v.price = prices_[r.price];
    return v;
}

}  // namespace lavena
