#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QHash>
#include <QString>
#include <QTime>
#include <QVector>
#include <cstdint>
#include <optional>
#include <vector>

#include "domain/records.h"

namespace lavena {

// Many visits held compactly, 16 bytes a visit, so that the period view holds a year of a million
// visits in 16 MB, and a long report reads its visits in batches of such lists.
//
// A visit keeps its phone, its two times of day and the low bits of its key itself. Its dates, post,
// tariff and price are what many visits have in common (a day at a car wash has a handful of tariffs
// and prices), and so are the high bits of neighbouring keys: each distinct combination of those is
// kept once, and a visit names it.
class VisitRows {
public:
    qsizetype size() const { return rows_.size(); }
    // Empties the list, with what its rows shared, for reading the next rows into it.
    void clear();

    void append(const Visit& v);
    // The same from a database row's raw columns: dates "YYYY-MM-DD", times "HH:MM:SS", UTF-8
    // texts; no price for a null one.
    void append(qint64 id, QByteArrayView dateIn, QByteArrayView timeIn, QByteArrayView dateOut,
                QByteArrayView timeOut, QByteArrayView phoneUtf8, int postType, qint64 tariffId,
                std::optional<QByteArrayView> priceUtf8);
    // Moves every row of `other` after this list's rows (what they share taken over), leaving other
    // empty. Other's blocks become this list's: the two together take no more than their rows.
    void append(VisitRows&& other);
    // Keeps key order: the visit goes before the first row with a greater key, which is the row
    // insertionPoint gives.
    void insertByKey(const Visit& v);
    qsizetype insertionPoint(qint64 id) const;
    void removeAt(qsizetype i) { rows_.removeAt(i); }
    // The row of a key in a list in key order; -1 when it is not there.
    qsizetype indexOfKey(qint64 id) const;

    // The whole visit, as its own record.
    Visit at(qsizetype i) const;

    // Single fields, without making the whole record.
    qint64 id(qsizetype i) const { return idOf(rows_[i]); }
    QTime timeIn(qsizetype i) const { return timeOf(rows_[i].timeIn); }
    QTime timeOut(qsizetype i) const { return timeOf(rows_[i].timeOut); }
    QDate dateOut(qsizetype i) const { return dateOf(shared(i).dateOut); }
    // Whole minutes from entry to exit, as minutesBetween counts them: 0 without either time.
    int minutesSpent(qsizetype i) const {
        const Row& r = rows_[i];
        if (r.timeIn == kNoTime || r.timeOut == kNoTime)
            return 0;
        return int(r.timeOut > r.timeIn ? r.timeOut - r.timeIn : r.timeIn - r.timeOut) / 60;
    }
    QString phone(qsizetype i) const;
    // Appends the phone as UTF-8 bytes, for writers that build bytes.
    void appendPhoneUtf8(qsizetype i, QByteArray& out) const;
    // The same as a view: of the digits written into `digits` (room for 16), or of the stored text.
    QByteArrayView phoneUtf8(qsizetype i, char* digits) const;
    int postType(qsizetype i) const { return shared(i).postType; }
    qint64 tariffId(qsizetype i) const { return shared(i).tariffId; }
    // The price text, shared by every row that holds it; a null string for a null price.
    const QString& price(qsizetype i) const;
    const QByteArray& priceUtf8(qsizetype i) const;

private:
    // What many visits have in common.
    struct Shared {
        qint64 idHigh;        // the key without its low kIdLowBits bits
        std::int32_t dateIn;  // Julian day, or kNone
        std::int32_t dateOut;
        qint64 tariffId;
        std::int32_t postType;
        std::int32_t price;  // index into prices_, or kNone
        bool operator==(const Shared&) const = default;
    };
    friend size_t qHash(const Shared& s, size_t seed) {
        return qHashMulti(seed, s.idHigh, s.dateIn, s.dateOut, s.tariffId, s.postType, s.price);
    }

    static constexpr int kIdLowBits = 16;
    struct Row {
        // A phone of up to kMaxPackedDigits decimal digits is the number they make, with their count
        // above it so that leading zeros come back. Any other text is kept in otherPhones_, and the
        // count says kOtherPhone.
        std::uint64_t phone : 48;
        std::uint64_t idLow : kIdLowBits;
        std::uint64_t timeIn : 17;  // second of the day, or kNoTime
        std::uint64_t timeOut : 17;
        std::uint64_t shared : 30;  // index into shared_
    };
    static_assert(sizeof(Row) == 16);

    // The rows in blocks of a fixed number: a long list grows a block at a time and never copies
    // what it holds into an array twice its size (which would need both at once), so a year of
    // visits takes its 16 bytes a visit and a block more, while it is read as much as after.
    class Blocks {
    public:
        qsizetype size() const { return size_; }
        const Row& operator[](qsizetype i) const { return blocks_[size_t(i >> kBlockBits)][size_t(i & kBlockMask)]; }
        void append(const Row& r);
        // Moves the rows from i on one place up: a list in key order takes a late visit in its place.
        void insert(qsizetype i, const Row& r);
        void removeAt(qsizetype i);
        void clear();
        // Each row in order to f, which may change it.
        template <class F>
        void forEach(F&& f) {
            for (std::vector<Row>& block : blocks_)
                for (Row& r : block)
                    f(r);
        }
        // Moves the rows of other after these, other's blocks taken over rather than copied row by
        // row; leaves other empty.
        void take(Blocks&& other);

    private:
        static constexpr int kBlockBits = 15;  // 32768 rows, 512 KiB
        static constexpr qsizetype kBlockRows = qsizetype(1) << kBlockBits;
        static constexpr qsizetype kBlockMask = kBlockRows - 1;
        std::vector<std::vector<Row>> blocks_;  // every block full but the last
        qsizetype size_ = 0;
    };

    static constexpr std::int32_t kNone = -1;
    static constexpr std::uint32_t kNoTime = 86400;
    static constexpr int kMaxPackedDigits = 13;  // 10^13 - 1 takes 44 bits
    static constexpr std::uint64_t kOtherPhone = 15;
    static constexpr int kCountShift = 44;
    static constexpr std::uint64_t kNumberMask = (std::uint64_t(1) << kCountShift) - 1;

    static std::int32_t dayOf(const QDate& d);
    static std::uint32_t secondOf(const QTime& t);
    static QDate dateOf(std::int32_t day);
    // The day of a date text as a database row holds it, "YYYY-MM-DD"; kNone for anything else. The
    // day of the text before is remembered: neighbouring visits share it.
    std::int32_t dayOfText(QByteArrayView text);
    static QTime timeOf(std::uint32_t second);

    const Shared& shared(qsizetype i) const { return shared_[rows_[i].shared]; }
    qint64 idOf(const Row& r) const {
        return qint64(std::uint64_t(shared_[r.shared].idHigh) << kIdLowBits | r.idLow);
    }
    std::uint32_t sharedIndex(const Shared& s);
    std::int32_t priceIndex(QByteArrayView utf8);
    std::int32_t lookUpPrice(QByteArrayView utf8);
    std::uint64_t packPhone(QByteArrayView utf8);
    void append(qint64 id, Shared s, std::uint32_t timeIn, std::uint32_t timeOut, QByteArrayView phoneUtf8);

    Blocks rows_;
    QVector<Shared> shared_;
    QHash<Shared, std::uint32_t> sharedIndex_;
    // Rows come grouped: most find what they share among the last two found, without hashing.
    static constexpr std::uint32_t kNoShared = ~std::uint32_t(0);
    std::uint32_t recentShared_[2] = {kNoShared, kNoShared};
    QVector<QByteArray> otherPhones_;
    QVector<QString> prices_;
    QVector<QByteArray> priceBytes_;
    QHash<QByteArray, std::int32_t> priceIndex_;
    std::int32_t recentPrices_[2] = {kNone, kNone};
    char lastDateText_[10] = {};
    std::int32_t lastDay_ = kNone - 1;  // none remembered yet
};

}  // namespace lavena
