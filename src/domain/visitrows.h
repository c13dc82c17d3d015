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

#include "domain/records.h"

namespace lavena {

// Many visits held compactly: one small fixed record per visit, the phone numbers in one byte
// buffer, and the prices as indexes into a pool of their distinct texts. A year of a million visits
// takes about 50 MB this way instead of several hundred as full records with their own strings, so
// a list can be read whole (and the engine's read lock let go) before anything is formatted.
class VisitRows {
public:
    qsizetype size() const { return rows_.size(); }

    void append(const Visit& v);
    // Keeps key order: the visit goes before the first row with a greater key.
    void insertByKey(const Visit& v);
    void removeAt(qsizetype i) { rows_.removeAt(i); }
    // The row of a key in a list in key order; -1 when it is not there.
    qsizetype indexOfKey(qint64 id) const;
    // The same from a database row's raw columns: dates "YYYY-MM-DD", times "HH:MM:SS", UTF-8
    // texts; no price for a null one.
    void append(qint64 id, QByteArrayView dateIn, QByteArrayView timeIn, QByteArrayView dateOut,
                QByteArrayView timeOut, QByteArrayView phoneUtf8, int postType, qint64 tariffId,
                std::optional<QByteArrayView> priceUtf8);

    // The whole visit, as its own record.
    Visit at(qsizetype i) const;

    // Single fields, without making the whole record.
    qint64 id(qsizetype i) const { return rows_[i].id; }
    QTime timeIn(qsizetype i) const { return timeOf(rows_[i].timeIn); }
    QTime timeOut(qsizetype i) const { return timeOf(rows_[i].timeOut); }
    QString phone(qsizetype i) const;
    QByteArrayView phoneUtf8(qsizetype i) const {
        return QByteArrayView(phones_.constData() + rows_[i].phoneAt, rows_[i].phoneSize);
    }
    int postType(qsizetype i) const { return rows_[i].postType; }
    qint64 tariffId(qsizetype i) const { return rows_[i].tariffId; }
    // The price text, shared by every row that holds it; a null string for a null price.
    const QString& price(qsizetype i) const;
    const QByteArray& priceUtf8(qsizetype i) const;

private:
    struct Row {
        qint64 id;
        qint64 tariffId;
        std::int32_t dateIn;  // Julian day, or kNone
        std::int32_t dateOut;
        std::int32_t timeIn;  // second of the day, or kNone
        std::int32_t timeOut;
        std::uint32_t phoneAt;  // in phones_
        std::uint32_t phoneSize;
        std::int32_t postType;
        std::int32_t price;  // index into prices_, or kNone
    };
    static constexpr std::int32_t kNone = -1;

    static std::int32_t dayOf(const QDate& d);
    static std::int32_t secondOf(const QTime& t);
    static QDate dateOf(std::int32_t day);
    static QTime timeOf(std::int32_t second);
    std::int32_t priceIndex(QByteArrayView utf8);

    QVector<Row> rows_;
    QByteArray phones_;
    QVector<QString> prices_;
    QVector<QByteArray> priceBytes_;
    QHash<QByteArray, std::int32_t> priceIndex_;
};

}  // namespace lavena
