#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

#include "domain/loyalty.h"
#include "domain/money.h"

namespace lavena {

// Post type of a visit.
enum PostType : int { SelfServicePost = 0, OperatorPost = 1 };

// One row of tqueue: a car from entry to exit. Exit date, exit time and price stay null while the
// car is still in service.
struct Visit {
    qint64 id = 0;
    QDate dateIn;
    QTime timeIn;
    QDate dateOut;
    QTime timeOut;
    QString phone;
    int postType = SelfServicePost;
    qint64 tariffId = 0;
    std::optional<QString> price;  // the per-minute price written at exit, as stored

    bool isOpen() const { return !timeOut.isValid(); }
};

// One row of tcharge: what a visit was charged at its exit, as its ticket said. Visits settled
// before the program kept it have none.
struct Charge {
    qint64 visitId = 0;
    int freeMinutes = 0;  // in force at the exit, a bonus's minutes included
    std::optional<Bonus> bonus;
    Money amount;  // the ticket's "Итого"
};

// One row of ttarifs: a named price per minute. The price is text exactly as the operator typed it.
struct Tariff {
    qint64 id = 0;
    QString description;  // without surrounding blanks
    QString price;
};

// One row of tsystem. Columns that a row does not set are absent.
struct SettingsSnapshot {
    std::optional<QString> entryPicture;
    std::optional<QString> exitPicture;
    std::optional<qint64> messageSeconds;
    std::optional<qint64> openDelaySeconds;
    std::optional<qint64> operatorTariffId;
    std::optional<qint64> selfServiceTariffId;
    std::optional<qint64> posts;
};

}  // namespace lavena
