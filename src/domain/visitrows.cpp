/*
 * Stores a list of visits compactly. Each row keeps its low key bits, its two times as seconds and
 * a packed phone, and points at a Shared entry holding what many rows repeat: the high key bits,
 * both dates as Julian days, tariff, post type and a price index. Prices, Shared entries and
 * phones that are not plain digits are interned in tables, with two-entry recent caches in front
 * of the hash lookups. Rows live in Blocks, where every block but the last stays full, so a row's
 * block and place follow from its index by shift and mask. Key lookups and insertByKey rely on the
 * rows being in key order.
 */
#include "domain/visitrows.h"

#include "domain/texts.h"

#include <algorithm>
#include <cstring>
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

std::int32_t VisitRows::dayOfText(QByteArrayView text) {
    // No other length can be a valid date, so the parser yields kNone, and nothing is cached.
    if (text.size() != 10)
        return dayOf(parseSqlDate(text.data(), text.size()));
    // A lastDay_ of kNone - 1 means no text is cached, as clear leaves it; otherwise the same ten
    // bytes as last time give the day without parsing.
    if (lastDay_ != kNone - 1 && std::memcmp(lastDateText_, text.data(), 10) == 0)
        return lastDay_;
    lastDay_ = dayOf(parseSqlDate(text.data(), text.size()));
    std::memcpy(lastDateText_, text.data(), 10);
    return lastDay_;
}

std::int32_t VisitRows::priceIndex(QByteArrayView utf8) {
    // A list repeats a handful of prices, mostly one of the last two (a day interleaves the
    // operator post's visits with the self-service ones).
    for (int k = 0; k < 2; ++k) {
        const std::int32_t p = recentPrices_[k];
        // kNone marks an empty slot, as after clear.
        if (p != kNone && QByteArrayView(priceBytes_[p]) == utf8) {
            std::swap(recentPrices_[0], recentPrices_[k]);
            return p;
        }
    }
    recentPrices_[1] = recentPrices_[0];
    // A miss pushes the older recent price out; a hit only swaps, so both stay.
    recentPrices_[0] = lookUpPrice(utf8);
    return recentPrices_[0];
}

std::int32_t VisitRows::lookUpPrice(QByteArrayView utf8) {
    const QByteArray key = utf8.toByteArray();
    auto it = priceIndex_.constFind(key);
    if (it != priceIndex_.constEnd())
        return *it;
    // The text and its bytes are appended together, so one index names the same price in both
    // tables.
    prices_.append(QString::fromUtf8(utf8));
    priceBytes_.append(key);
    // price() returns a null text only for kNone, a visit with no price, so an empty stored price
    // must not be null.
    if (prices_.last().isNull())
        prices_.last() = QStringLiteral("");  // an empty price is not a null one
    return *priceIndex_.insert(key, std::int32_t(prices_.size() - 1));
}

std::uint32_t VisitRows::sharedIndex(const Shared& s) {
    for (int k = 0; k < 2; ++k) {
        const std::uint32_t i = recentShared_[k];
        // The bound check skips kNoShared, left by clear, and any index past the table.
        if (i < std::uint32_t(shared_.size()) && shared_[i] == s) {
            std::swap(recentShared_[0], recentShared_[k]);
            return i;
        }
    }
    auto it = sharedIndex_.constFind(s);
    if (it == sharedIndex_.constEnd()) {
        // Indices stay below 2^30; a list that needs more throws instead of wrapping.
        if (shared_.size() >= (qsizetype(1) << 30))
            throw std::length_error("too many different visits in one list");
        shared_.append(s);
        it = sharedIndex_.insert(s, std::uint32_t(shared_.size() - 1));
    }
    recentShared_[1] = recentShared_[0];
    recentShared_[0] = *it;
    return *it;
}

std::uint64_t VisitRows::packPhone(QByteArrayView utf8) {
    // Up to kMaxPackedDigits digits are stored as a number plus their count, so leading zeros
    // survive: "0123" packs as count 4 and number 123. An empty phone packs as count 0.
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
    // For such a phone, the count field holds kOtherPhone and the low bits hold its place in
    // otherPhones_.
    return (kOtherPhone << kCountShift) | std::uint64_t(otherPhones_.size() - 1);
}

void VisitRows::append(qint64 id, Shared s, std::uint32_t timeIn, std::uint32_t timeOut,
                       QByteArrayView phoneUtf8) {
    s.idHigh = id >> kIdLowBits;  // arithmetic: a negative key comes back whole too
    Row r;
    r.phone = packPhone(phoneUtf8);
    // The key is split: its high bits go into the Shared entry, so rows with neighbouring keys can
    // share one, and its low kIdLowBits bits go into the row.
    r.idLow = std::uint64_t(id) & ((std::uint64_t(1) << kIdLowBits) - 1);
    r.timeIn = timeIn;
    r.timeOut = timeOut;
    r.shared = sharedIndex(s);
    rows_.append(r);
}

void VisitRows::append(qint64 id, QByteArrayView dateIn, QByteArrayView timeIn, QByteArrayView dateOut,
                       QByteArrayView timeOut, QByteArrayView phoneUtf8, int postType, qint64 tariffId,
                       std::optional<QByteArrayView> priceUtf8) {
    // idHigh is filled in by the inner append. An absent price becomes kNone; a present empty one
    // gets the index of an empty text.
    const Shared s{.idHigh = 0,
                   .dateIn = dayOfText(dateIn),
                   .dateOut = dayOfText(dateOut),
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

void VisitRows::append(VisitRows&& other) {
    if (&other == this)
        return;
    // What the other list's rows name (prices, shared entries, other phones) gets this list's numbers.
    std::vector<std::int32_t> priceOf(size_t(other.priceBytes_.size()));
    // lookUpPrice leaves this list's recent prices untouched and maps each of other's prices to
    // this list's index.
    for (qsizetype i = 0; i < other.priceBytes_.size(); ++i)
        priceOf[size_t(i)] = lookUpPrice(other.priceBytes_[i]);
    std::vector<std::uint32_t> sharedOf(size_t(other.shared_.size()));
    for (qsizetype i = 0; i < other.shared_.size(); ++i) {
        Shared s = other.shared_[i];
        if (s.price != kNone)
            s.price = priceOf[size_t(s.price)];
        // Shared entries are merged through sharedIndex, so an entry that both lists hold becomes
        // one.
        sharedOf[size_t(i)] = sharedIndex(s);
    }
    const auto phoneBase = std::uint64_t(otherPhones_.size());
    // Other phones are appended whole, without merging, so each of other's indices moves up by
    // phoneBase.
    otherPhones_.append(other.otherPhones_);
    other.rows_.forEach([&](Row& r) {
        r.shared = sharedOf[r.shared];
        if (r.phone >> kCountShift == kOtherPhone)
            r.phone = (kOtherPhone << kCountShift) | (phoneBase + (r.phone & kNumberMask));
    });
    rows_.take(std::move(other.rows_));
    other.clear();
}

void VisitRows::Blocks::take(Blocks&& other) {
    // Every block but the last stays full: the front of each of other's blocks tops up the last
    // block here, and the rest of it, moved to its own front, becomes the new last block.
    for (std::vector<Row>& block : other.blocks_) {
        const qsizetype n = qsizetype(block.size());
        if (!blocks_.empty() && qsizetype(blocks_.back().size()) < kBlockRows) {
            std::vector<Row>& last = blocks_.back();
            const qsizetype moved = std::min(kBlockRows - qsizetype(last.size()), n);
            last.insert(last.end(), block.begin(), block.begin() + moved);
            block.erase(block.begin(), block.begin() + moved);
        }
        if (!block.empty())
            blocks_.push_back(std::move(block));
        // n is taken before the block is split, so the count also covers the rows that topped up
        // the last block.
        size_ += n;
    }
    other.blocks_.clear();
    other.size_ = 0;
}

void VisitRows::Blocks::append(const Row& r) {
    if (blocks_.empty() || qsizetype(blocks_.back().size()) == kBlockRows) {
        // A short list grows its one block as it needs; a long one takes each further block whole.
        blocks_.emplace_back();
        if (blocks_.size() > 1)
            blocks_.back().reserve(size_t(kBlockRows));
    }
    blocks_.back().push_back(r);
    ++size_;
}

void VisitRows::Blocks::insert(qsizetype i, const Row& r) {
    // An i equal to the size, an empty list included, needs no shifting.
    if (i == size_) {
        append(r);
        return;
    }
    // Every block but the last is full, so row i sits in block i >> kBlockBits at i & kBlockMask.
    // When the last block is full, an empty one is added so that the cascade has somewhere to hand
    // its final row.
    if (qsizetype(blocks_.back().size()) == kBlockRows)
        blocks_.emplace_back();  // room for the row the last block hands on
    auto block = size_t(i >> kBlockBits);
    blocks_[block].insert(blocks_[block].begin() + (i & kBlockMask), r);
    // A block that holds one row too many hands its last on to the front of the next.
    for (; qsizetype(blocks_[block].size()) > kBlockRows; ++block) {
        std::vector<Row>& next = blocks_[block + 1];
        next.insert(next.begin(), blocks_[block].back());
        blocks_[block].pop_back();
    }
    ++size_;
}

void VisitRows::Blocks::removeAt(qsizetype i) {
    auto block = size_t(i >> kBlockBits);
    // Removing from the last block needs no loop; removing earlier moves one row across each later
    // block.
    blocks_[block].erase(blocks_[block].begin() + (i & kBlockMask));
    // Each later block hands its first row back to the end of the one before.
    for (; block + 1 < blocks_.size(); ++block) {
        std::vector<Row>& next = blocks_[block + 1];
        blocks_[block].push_back(next.front());
        next.erase(next.begin());
    }
    // The last block empties only when it held a single row.
    if (blocks_.back().empty())
        blocks_.pop_back();
    --size_;
}

void VisitRows::Blocks::clear() {
    // The first block keeps its memory: a list read in batches fills it again.
    if (blocks_.size() > 1)
        blocks_.resize(1);
    if (!blocks_.empty())
        blocks_.front().clear();
    size_ = 0;
}

void VisitRows::clear() {
    rows_.clear();
    shared_.clear();
    sharedIndex_.clear();
    // kNoShared fails the bound check in sharedIndex, so the emptied caches never match.
    recentShared_[0] = recentShared_[1] = kNoShared;
    otherPhones_.clear();
    prices_.clear();
    priceBytes_.clear();
    priceIndex_.clear();
    recentPrices_[0] = recentPrices_[1] = kNone;
    // kNone itself can be a cached result, the day of a ten-byte text that is no date, so a
    // distinct value marks that no text is cached.
    lastDay_ = kNone - 1;
}

qsizetype VisitRows::insertionPoint(qint64 id) const {
    // The first row with a greater key.
    qsizetype low = 0, high = rows_.size();
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        // Equal keys move low past them, so a duplicate key lands after the rows already holding
        // it.
        if (id < idOf(rows_[mid]))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

void VisitRows::insertByKey(const Visit& v) {
    const qsizetype pos = insertionPoint(v.id);
    // Appending first interns the visit's price and Shared entry; the row then moves from the end
    // to pos.
    append(v);
    // pos is the last index when no held key is greater, and then the row stays where it is.
    if (pos != rows_.size() - 1) {
        const Row r = rows_[rows_.size() - 1];
        rows_.removeAt(rows_.size() - 1);
        rows_.insert(pos, r);
    }
}

qsizetype VisitRows::indexOfKey(qint64 id) const {
    // The first row with a key not less than id.
    qsizetype low = 0, high = rows_.size();
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (idOf(rows_[mid]) < id)
            low = mid + 1;
        else
            high = mid;
    }
    // Gives -1 when the key is absent; with duplicates, it gives the first of them.
    return low < rows_.size() && idOf(rows_[low]) == id ? low : -1;
}

void VisitRows::appendPhoneUtf8(qsizetype i, QByteArray& out) const {
    // The view may point into digits, so out copies it before the buffer goes.
    char digits[16];
    out += phoneUtf8(i, digits);
}

QByteArrayView VisitRows::phoneUtf8(qsizetype i, char* digits) const {
    // For packed phones the view points into the caller's buffer, which needs at least 16 chars
    // and must outlive the view.
    static_assert(kMaxPackedDigits <= 16);
    const std::uint64_t phone = rows_[i].phone;
    const std::uint64_t count = phone >> kCountShift;
    if (count == kOtherPhone)
        return otherPhones_[qsizetype(phone & kNumberMask)];
    std::uint64_t number = phone & kNumberMask;
    // The count of digits is written right to left, so count 4 and number 123 give "0123".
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
    // Gives a null text for a visit with no price, and an empty but non-null text for an empty
    // stored price.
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
    // With no price index the Visit keeps price as nullopt, so Takings reads it as an empty price.
    if (s.price != kNone)
        v.price = prices_[s.price];
    return v;
}

}  // namespace lavena
