#pragma once

#include <QLocale>
#include <QString>
#include <QVector>
#include <cstdint>
#include <optional>

#include "domain/records.h"

namespace lavena {

// What customers paid by their exit tickets, summed beside the takings that count every minute.
// Visits settled before the program kept charges have none: the total says for how many visits
// it is known.
struct PaidTotal {
    Money paid;
    qint64 known = 0;    // visits whose charge is stored
    qint64 visits = 0;   // visits counted, known or not
    qint64 bonuses = 0;  // visits that were given a bonus

    // Counts one visit, with its charge when stored.
    void add(const std::optional<Charge>& charge);
    // Adds what another part of the same visits counted.
    PaidTotal& operator+=(const PaidTotal& other);
    // "450", or "450 (известно для 3 из 4 визитов)" while some visits have no stored charge.
    QString text(const QLocale& locale = QLocale()) const;
    // The figure with its caption: "Оплачено по талонам: 450".
    QString line(const QLocale& locale = QLocale()) const;
};

// Many charges held compactly, 24 bytes each, in key order of their visits, so that a year's report
// can read them whole beside its visits.
class ChargeRows {
public:
    qsizetype size() const { return rows_.size(); }
    // Empties the list and keeps its memory, for the next batch of a long read.
    void clear() { rows_.resize(0); }
    // Rows must come in rising order of their visit keys.
    void append(const Charge& charge);
    Charge at(qsizetype i) const;
    qint64 visitId(qsizetype i) const { return rows_[i].visitId; }
    // The charge of a visit; none when it has none here.
    std::optional<Charge> find(qint64 visitId) const;
    // The same for visits asked in rising key order: `next` keeps the place between calls (start it
    // at 0), so that a whole list is matched in one pass. Visits out of order are still found.
    std::optional<Charge> findFrom(qint64 visitId, qsizetype& next) const;

private:
    struct Row {
        qint64 visitId;
        std::int64_t amountUnits;
        std::int32_t freeMinutes;
        std::int16_t bonus;     // minutes or percent; kinds keep their values in range
        std::int8_t bonusKind;  // kNoBonus, or a BonusKind
    };
    static_assert(sizeof(Row) == 24);
    static constexpr std::int8_t kNoBonus = -1;
    QVector<Row> rows_;
};

// One visit of a customer with what it was charged, for the customer's history.
struct CustomerVisit {
    Visit visit;
    std::optional<Charge> charge;
};

// What the money a bonus took off came to: the amount the visit would have paid without it, less
// what it paid. Zero for a visit without a bonus.
Money bonusValue(const Charge& charge, int minutes, Money price);

}  // namespace lavena
